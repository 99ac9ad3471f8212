-- A small world dump in the layout of mysqldump: definitions, then one
-- extended insert per table, the weenie table before its properties.
/*!40101 SET NAMES utf8mb4 */;
DROP TABLE IF EXISTS `weenie`;
CREATE TABLE `weenie` (
  `class_Id` int(10) unsigned NOT NULL,
  `class_Name` varchar(100) NOT NULL,
  `type` int(5) NOT NULL DEFAULT 0,
  `last_Modified` datetime NOT NULL DEFAULT current_timestamp(),
  PRIMARY KEY (`class_Id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
INSERT INTO `weenie` VALUES (1001,'Sample Beast',10,'2021-11-01 00:00:00'),(1002,'Other Beast',10,'2021-11-01 00:00:00'),(1003,'Drudge \'Slinker\'',10,'2021-11-01 00:00:00'),(1004,'Torch',1,'2021-11-01 00:00:00'),(1005,'Neutral Golem',10,'2021-11-01 00:00:00'),(1006,'Plain Rat',10,'2021-11-01 00:00:00'),(16777221,'Big Id',10,'2021-11-01 00:00:00');
INSERT INTO `weenie_properties_bool` VALUES (1,1001,1,1);
INSERT INTO `weenie_properties_float` VALUES (1,1001,64,0.5),(2,1001,67,1.25),(3,1002,68,2),(4,1003,65,1e-6),(5,1004,64,0.1),(6,1005,64,1),(7,1005,65,1.0005),(8,16777221,166,0.47),(9,1003,69,-0.5),(10,1001,12,0.3);
INSERT INTO `weenie_properties_int` VALUES (1,1001,2,7),(2,1003,2,300),(3,1003,1,99),(4,16777221,2,31);
