-- The article database of casefolio.
-- A new empty database: casefolio-initdb PATH (or isql-fb with a CREATE DATABASE ... DEFAULT
-- CHARACTER SET UTF8 statement followed by this file). An older database is brought up to date
-- with casefolio-initdb --upgrade DATABASE.
--
-- The schema grows in versions, each a section that starts with a line "--@version N what",
-- in order. An upgrade runs the DDL of every version after the database's own in one
-- transaction, then, in a second one, the "--@rows" part of every version (the rows its
-- tables start with; each statement there may run again). From version 3 on the database
-- records its version in the view CASEFOLIO_SCHEMA, which each later section alters as its
-- last statement. A new version: a new section at the end, ending with that statement.

--@version 1 the articles, their key generator and the key trigger TRG_REPORT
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

--@version 2 the register lock (table REGISTER_LOCK and its one row)
-- Register operations take turns through the row lock of this table's one row: a replace
-- switches TRG_REPORT off for every connection, so no other register may run meanwhile.
CREATE TABLE REGISTER_LOCK (ID INTEGER NOT NULL PRIMARY KEY);
--@rows
UPDATE OR INSERT INTO REGISTER_LOCK (ID) VALUES (1) MATCHING (ID);

--@version 3 the role CASEFOLIO_USER with the program's rights, the DDL guard, the recorded version
-- What the program's statements need, and no more: read, add and delete articles (a replace is
-- a delete and an insert), take the register lock, draw keys, and switch TRG_REPORT. Firebird 3
-- has no right to alter one trigger: switching it needs ALTER ANY TABLE, and the guard below
-- takes back everything else that right allows.
CREATE ROLE CASEFOLIO_USER;
GRANT SELECT, INSERT, DELETE ON LIST_TOROKU TO ROLE CASEFOLIO_USER;
GRANT SELECT, UPDATE ON REGISTER_LOCK TO ROLE CASEFOLIO_USER;
GRANT USAGE ON SEQUENCE GEN_LIST_TOROKU_KEY1 TO ROLE CASEFOLIO_USER;
GRANT ALTER ANY TABLE TO CASEFOLIO_USER;

CREATE EXCEPTION CASEFOLIO_DDL_REFUSED 'Only the database administrator may change this database''s metadata';

SET TERM ^ ;

-- Every DDL statement of anyone but the administrators (SYSDBA, RDB$ADMIN, the database's owner)
-- is refused, except the program's switch of the key trigger ("ALTER TRIGGER TRG_REPORT",
-- optionally ACTIVE or INACTIVE, nothing else) and a user's change of their own password.
CREATE TRIGGER CASEFOLIO_DDL_GUARD ACTIVE BEFORE ANY DDL STATEMENT POSITION 0
AS
  DECLARE event_type VARCHAR(64);
  DECLARE object_type VARCHAR(64);
  DECLARE object_name VARCHAR(255);
BEGIN
  IF (CURRENT_USER = 'SYSDBA' OR CURRENT_ROLE = 'RDB$ADMIN' OR CURRENT_USER =
      (SELECT RDB$OWNER_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'RDB$DATABASE')) THEN
    EXIT;
  event_type = RDB$GET_CONTEXT('DDL_TRIGGER', 'EVENT_TYPE');
  object_type = RDB$GET_CONTEXT('DDL_TRIGGER', 'OBJECT_TYPE');
  object_name = RDB$GET_CONTEXT('DDL_TRIGGER', 'OBJECT_NAME');
  IF (event_type = 'ALTER' AND object_type = 'TRIGGER' AND object_name = 'TRG_REPORT' AND
      UPPER(RDB$GET_CONTEXT('DDL_TRIGGER', 'SQL_TEXT')) SIMILAR TO
        '[[:WHITESPACE:]]*ALTER[[:WHITESPACE:]]+TRIGGER[[:WHITESPACE:]]+TRG_REPORT([[:WHITESPACE:]]+(ACTIVE|INACTIVE))?[[:WHITESPACE:]]*;?[[:WHITESPACE:]]*') THEN
    EXIT;
  IF (event_type = 'ALTER' AND object_type = 'USER' AND object_name = CURRENT_USER) THEN
    EXIT;
  EXCEPTION CASEFOLIO_DDL_REFUSED;
END^

SET TERM ; ^

-- The schema's version, readable by everyone.
CREATE OR ALTER VIEW CASEFOLIO_SCHEMA (VERSION) AS SELECT 3 FROM RDB$DATABASE;
GRANT SELECT ON CASEFOLIO_SCHEMA TO PUBLIC;
