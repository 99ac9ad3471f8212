-- A small world database in the layout of the published releases: the base
-- world as a mysqldump (one INSERT per table on one line), then per-object
-- patch scripts whose statements name their columns and spread over lines.

/*!40101 SET NAMES utf8mb4 */;
DROP TABLE IF EXISTS `weenie`;
CREATE TABLE `weenie` (
  `class_Id` int(10) unsigned NOT NULL,
  `class_Name` varchar(100) NOT NULL,
  `type` int(5) NOT NULL DEFAULT 0,
  `last_Modified` datetime NOT NULL DEFAULT current_timestamp(),
  PRIMARY KEY (`class_Id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
INSERT INTO `weenie` VALUES (1,'humanmalestatue',1,'2019-02-04 06:52:23'),(7,'drudgesneak',10,'2019-02-04 06:52:23'),(8,'drudgeravener',10,'2019-02-04 06:52:23'),(12,'mitedrudge',10,'2019-02-04 06:52:23'),(15,'tuskerguard',10,'2019-02-04 06:52:23'),(19,'olthoi\'soldier',10,'2019-02-04 06:52:23'),(21,'gromniekitten',10,'2019-02-04 06:52:23'),(30,'shortsword',6,'2019-02-04 06:52:23');
INSERT INTO `weenie_properties_int` VALUES (1,7,2,3),(2,8,2,3),(3,12,2,3),(4,15,2,5),(5,19,2,7),(6,21,2,13),(7,7,1,16),(8,30,2,1);
INSERT INTO `weenie_properties_float` VALUES (1,7,64,0.5),(2,7,65,0.75),(3,7,66,1),(4,7,67,1.25),(5,7,68,0.8),(6,7,69,1),(7,7,70,0.47),(8,7,166,1),(9,8,64,1),(10,8,65,1),(11,12,64,0.9),(12,12,67,2),(13,15,64,1),(14,15,65,1.0005),(15,19,68,0),(16,19,69,0.1),(17,21,64,0.3333333333333333),(18,7,1,5);

/* Patch: a new creature */
DELETE FROM `weenie` WHERE `class_Id` = 43493;

INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`, `last_Modified`)
VALUES (43493, 'olthoiacidadmin', 10, '2021-11-01 00:00:00') /* Creature */;

INSERT INTO `weenie_properties_int` (`object_Id`, `type`, `value`)
VALUES (43493,   1,      16) /* ItemType - Creature */
     , (43493,   2,      92) /* CreatureType - Olthoi */;

INSERT INTO `weenie_properties_float` (`object_Id`, `type`, `value`)
VALUES (43493,   1,       5) /* HeartbeatInterval */
     , (43493,  64,     0.5) /* ResistSlash */
     , (43493,  65,     0.5) /* ResistPierce */
     , (43493,  69,       0) /* ResistAcid */;

/* Patch: an updated drudge replaces the base one */
DELETE FROM `weenie` WHERE `class_Id` = 8;

INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`, `last_Modified`)
VALUES (8, 'drudgeravener', 10, '2021-11-01 00:00:00') /* Creature */;

INSERT INTO `weenie_properties_float` (`object_Id`, `type`, `value`)
VALUES (8,  64,    0.65) /* ResistSlash */
     , (8, 166,     1.5) /* ResistNether */;
