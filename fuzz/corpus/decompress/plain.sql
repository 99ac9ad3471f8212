INSERT INTO `weenie` VALUES (100,'drudge',10,'Drudge');
-- a small dump for the seeds
