-- The two creatures of the examples in docs/formats.md.
INSERT INTO `weenie` VALUES (4660,'Sample Drudge',10,'2019-02-04 06:52:23'),(1001,'Sample Beast',10,'2019-02-04 06:52:23');
INSERT INTO `weenie_properties_int` VALUES (1,4660,2,31),(2,1001,2,7);
INSERT INTO `weenie_properties_float` VALUES (1,4660,64,0.8),(2,4660,65,0.6),(3,4660,66,1.0),(4,4660,67,0.1),(5,4660,68,0.0),(6,4660,69,1.0),(7,4660,70,0.47),(8,4660,166,0.5),(9,1001,64,0.5),(10,1001,67,1.25);
