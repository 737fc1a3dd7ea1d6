-- The article database of casefolio.
-- A new empty database: casefolio-initdb PATH (or isql-fb with a CREATE DATABASE ... DEFAULT
-- CHARACTER SET UTF8 statement followed by this file).

CREATE GENERATOR GEN_LIST_TOROKU_KEY1;

-- Text columns hold the form's limits in characters of any script (UTF8). The searched columns
-- compare without regard to letter case, so that the list's LIKE search ignores it.
CREATE TABLE LIST_TOROKU (
  KEY1      INTEGER NOT NULL,
  TAITORU   VARCHAR(40)   CHARACTER SET UTF8 COLLATE UNICODE_CI,
  GAIYOU    VARCHAR(40)   CHARACTER SET UTF8 COLLATE UNICODE_CI,
  TAIOUSAKI VARCHAR(40)   CHARACTER SET UTF8,
  AITESAKI  VARCHAR(40)   CHARACTER SET UTF8,
  MEMO      VARCHAR(2500) CHARACTER SET UTF8 COLLATE UNICODE_CI,
  LYEAR     VARCHAR(4)    CHARACTER SET UTF8,
  LMONTH    VARCHAR(2)    CHARACTER SET UTF8,
  LDAY      VARCHAR(2)    CHARACTER SET UTF8,
  KANRYO    VARCHAR(1)    CHARACTER SET UTF8,
  CONSTRAINT PK_LIST_TOROKU PRIMARY KEY (KEY1)
);

SET TERM ^ ;

-- Every new row gets the next key, whatever the insert supplies, while the trigger is active.
CREATE TRIGGER TRG_REPORT FOR LIST_TOROKU ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  NEW.KEY1 = GEN_ID(GEN_LIST_TOROKU_KEY1, 1);
END^

SET TERM ; ^

-- Register operations take turns through the row lock of this table's one row: a replace
-- switches TRG_REPORT off for every connection, so no other register may run meanwhile.
CREATE TABLE REGISTER_LOCK (ID INTEGER NOT NULL PRIMARY KEY);
INSERT INTO REGISTER_LOCK VALUES (1);
