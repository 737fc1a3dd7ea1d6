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
--@rows
SET TERM ^ ;

-- Members draw keys from whatever generator TRG_REPORT takes them from: ours, or one of another
-- name in a database another program made (a trigger that takes its keys elsewhere needs none).
-- Read from the dependencies, which the engine records only once the trigger is committed: so
-- this runs with the rows, after the DDL. In a dialect 1 database a name in double quotes would
-- be a text: there names need no quotes. (Version 6 moves this right to the trigger itself.)
EXECUTE BLOCK AS
  DECLARE generator VARCHAR(255);
  DECLARE quote VARCHAR(1);
BEGIN
  quote = IIF((SELECT MON$SQL_DIALECT FROM MON$DATABASE) = 1, '', '"');
  FOR SELECT TRIM(RDB$DEPENDED_ON_NAME) FROM RDB$DEPENDENCIES
      WHERE RDB$DEPENDENT_NAME = 'TRG_REPORT' AND RDB$DEPENDENT_TYPE = 2 AND RDB$DEPENDED_ON_TYPE = 14
      INTO generator DO
    EXECUTE STATEMENT 'GRANT USAGE ON SEQUENCE ' || quote || REPLACE(generator, '"', '""') || quote ||
      ' TO ROLE CASEFOLIO_USER';
END^

SET TERM ; ^

--@version 4 search copies of the searched columns (LIST_TOROKU_SEARCH, LIST_TOROKU_SEARCH_MEMO), kept by a trigger
-- The list's search finds a text whatever its letter case, width and kana. On the stored texts
-- that takes a SIMILAR TO of every character's forms, which costs the engine up to twice what a
-- LIKE does. Each article's title, summary and memo are therefore also kept in one form (lower
-- case, half-width letters and digits, full-width kana as hiragana), as UTF-8 bytes compared
-- byte for byte, so that the search is a LIKE on them. The trigger keeps them for every program
-- that writes articles; the articles' own table is unchanged. The memo's copy has a table of its
-- own: a search reads every row of its table, and the short titles' rows read faster alone.
-- The columns hold the fold of a text as long as the form's limit (a wider column, changed by
-- hand, gets its copy cut to this size, and the program searches such a database's articles).
CREATE TABLE LIST_TOROKU_SEARCH (
  KEY1    INTEGER NOT NULL,
  TAITORU VARCHAR(160)   CHARACTER SET NONE,
  GAIYOU  VARCHAR(160)   CHARACTER SET NONE,
  CONSTRAINT PK_LIST_TOROKU_SEARCH PRIMARY KEY (KEY1)
);
CREATE TABLE LIST_TOROKU_SEARCH_MEMO (
  KEY1    INTEGER NOT NULL,
  MEMO    VARCHAR(10000) CHARACTER SET NONE,
  CONSTRAINT PK_LIST_TOROKU_SEARCH_MEMO PRIMARY KEY (KEY1)
);

SET TERM ^ ;

-- A text in its search form. The replacements work on UTF-8 bytes, which cost a fraction of
-- what they cost on characters and find only whole characters (no character's bytes start
-- inside another's); each block runs only when the text holds a character of its range. A
-- half-width kana with its voiced mark becomes one kana, before the kana alone is replaced.
-- The program folds a search text the same way (SearchPattern.cpp); a test holds the two to
-- every character either changes.
CREATE FUNCTION CASEFOLIO_SEARCH_FOLD (T VARCHAR(8191) CHARACTER SET UTF8)
RETURNS VARCHAR(32765) CHARACTER SET NONE
AS
  DECLARE B VARCHAR(32765) CHARACTER SET NONE;
BEGIN
  B = LOWER(T);
  -- the ideographic space
  IF (POSITION(x'E380' IN B) > 0) THEN
  BEGIN
    B = REPLACE(B, '　', ' ');
  END
  -- katakana ァ to タ
  IF (POSITION(x'E382' IN B) > 0) THEN
  BEGIN
    B = REPLACE(B, 'ァ', 'ぁ'); B = REPLACE(B, 'ア', 'あ'); B = REPLACE(B, 'ィ', 'ぃ');
    B = REPLACE(B, 'イ', 'い'); B = REPLACE(B, 'ゥ', 'ぅ'); B = REPLACE(B, 'ウ', 'う');
    B = REPLACE(B, 'ェ', 'ぇ'); B = REPLACE(B, 'エ', 'え'); B = REPLACE(B, 'ォ', 'ぉ');
    B = REPLACE(B, 'オ', 'お'); B = REPLACE(B, 'カ', 'か'); B = REPLACE(B, 'ガ', 'が');
    B = REPLACE(B, 'キ', 'き'); B = REPLACE(B, 'ギ', 'ぎ'); B = REPLACE(B, 'ク', 'く');
    B = REPLACE(B, 'グ', 'ぐ'); B = REPLACE(B, 'ケ', 'け'); B = REPLACE(B, 'ゲ', 'げ');
    B = REPLACE(B, 'コ', 'こ'); B = REPLACE(B, 'ゴ', 'ご'); B = REPLACE(B, 'サ', 'さ');
    B = REPLACE(B, 'ザ', 'ざ'); B = REPLACE(B, 'シ', 'し'); B = REPLACE(B, 'ジ', 'じ');
    B = REPLACE(B, 'ス', 'す'); B = REPLACE(B, 'ズ', 'ず'); B = REPLACE(B, 'セ', 'せ');
    B = REPLACE(B, 'ゼ', 'ぜ'); B = REPLACE(B, 'ソ', 'そ'); B = REPLACE(B, 'ゾ', 'ぞ');
    B = REPLACE(B, 'タ', 'た');
  END
  -- katakana ダ to ヾ
  IF (POSITION(x'E383' IN B) > 0) THEN
  BEGIN
    B = REPLACE(B, 'ダ', 'だ'); B = REPLACE(B, 'チ', 'ち'); B = REPLACE(B, 'ヂ', 'ぢ');
    B = REPLACE(B, 'ッ', 'っ'); B = REPLACE(B, 'ツ', 'つ'); B = REPLACE(B, 'ヅ', 'づ');
    B = REPLACE(B, 'テ', 'て'); B = REPLACE(B, 'デ', 'で'); B = REPLACE(B, 'ト', 'と');
    B = REPLACE(B, 'ド', 'ど'); B = REPLACE(B, 'ナ', 'な'); B = REPLACE(B, 'ニ', 'に');
    B = REPLACE(B, 'ヌ', 'ぬ'); B = REPLACE(B, 'ネ', 'ね'); B = REPLACE(B, 'ノ', 'の');
    B = REPLACE(B, 'ハ', 'は'); B = REPLACE(B, 'バ', 'ば'); B = REPLACE(B, 'パ', 'ぱ');
    B = REPLACE(B, 'ヒ', 'ひ'); B = REPLACE(B, 'ビ', 'び'); B = REPLACE(B, 'ピ', 'ぴ');
    B = REPLACE(B, 'フ', 'ふ'); B = REPLACE(B, 'ブ', 'ぶ'); B = REPLACE(B, 'プ', 'ぷ');
    B = REPLACE(B, 'ヘ', 'へ'); B = REPLACE(B, 'ベ', 'べ'); B = REPLACE(B, 'ペ', 'ぺ');
    B = REPLACE(B, 'ホ', 'ほ'); B = REPLACE(B, 'ボ', 'ぼ'); B = REPLACE(B, 'ポ', 'ぽ');
    B = REPLACE(B, 'マ', 'ま'); B = REPLACE(B, 'ミ', 'み'); B = REPLACE(B, 'ム', 'む');
    B = REPLACE(B, 'メ', 'め'); B = REPLACE(B, 'モ', 'も'); B = REPLACE(B, 'ャ', 'ゃ');
    B = REPLACE(B, 'ヤ', 'や'); B = REPLACE(B, 'ュ', 'ゅ'); B = REPLACE(B, 'ユ', 'ゆ');
    B = REPLACE(B, 'ョ', 'ょ'); B = REPLACE(B, 'ヨ', 'よ'); B = REPLACE(B, 'ラ', 'ら');
    B = REPLACE(B, 'リ', 'り'); B = REPLACE(B, 'ル', 'る'); B = REPLACE(B, 'レ', 'れ');
    B = REPLACE(B, 'ロ', 'ろ'); B = REPLACE(B, 'ヮ', 'ゎ'); B = REPLACE(B, 'ワ', 'わ');
    B = REPLACE(B, 'ヰ', 'ゐ'); B = REPLACE(B, 'ヱ', 'ゑ'); B = REPLACE(B, 'ヲ', 'を');
    B = REPLACE(B, 'ン', 'ん'); B = REPLACE(B, 'ヴ', 'ゔ'); B = REPLACE(B, 'ヵ', 'ゕ');
    B = REPLACE(B, 'ヶ', 'ゖ'); B = REPLACE(B, 'ヽ', 'ゝ'); B = REPLACE(B, 'ヾ', 'ゞ');
  END
  -- full-width ！ to ＿
  IF (POSITION(x'EFBC' IN B) > 0) THEN
  BEGIN
    B = REPLACE(B, '！', '!'); B = REPLACE(B, '＂', '"'); B = REPLACE(B, '＃', '#');
    B = REPLACE(B, '＄', '$'); B = REPLACE(B, '％', '%'); B = REPLACE(B, '＆', '&');
    B = REPLACE(B, '＇', ''''); B = REPLACE(B, '（', '('); B = REPLACE(B, '）', ')');
    B = REPLACE(B, '＊', '*'); B = REPLACE(B, '＋', '+'); B = REPLACE(B, '，', ',');
    B = REPLACE(B, '－', '-'); B = REPLACE(B, '．', '.'); B = REPLACE(B, '／', '/');
    B = REPLACE(B, '０', '0'); B = REPLACE(B, '１', '1'); B = REPLACE(B, '２', '2');
    B = REPLACE(B, '３', '3'); B = REPLACE(B, '４', '4'); B = REPLACE(B, '５', '5');
    B = REPLACE(B, '６', '6'); B = REPLACE(B, '７', '7'); B = REPLACE(B, '８', '8');
    B = REPLACE(B, '９', '9'); B = REPLACE(B, '：', ':'); B = REPLACE(B, '；', ';');
    B = REPLACE(B, '＜', '<'); B = REPLACE(B, '＝', '='); B = REPLACE(B, '＞', '>');
    B = REPLACE(B, '？', '?'); B = REPLACE(B, '＠', '@'); B = REPLACE(B, 'Ａ', 'a');
    B = REPLACE(B, 'Ｂ', 'b'); B = REPLACE(B, 'Ｃ', 'c'); B = REPLACE(B, 'Ｄ', 'd');
    B = REPLACE(B, 'Ｅ', 'e'); B = REPLACE(B, 'Ｆ', 'f'); B = REPLACE(B, 'Ｇ', 'g');
    B = REPLACE(B, 'Ｈ', 'h'); B = REPLACE(B, 'Ｉ', 'i'); B = REPLACE(B, 'Ｊ', 'j');
    B = REPLACE(B, 'Ｋ', 'k'); B = REPLACE(B, 'Ｌ', 'l'); B = REPLACE(B, 'Ｍ', 'm');
    B = REPLACE(B, 'Ｎ', 'n'); B = REPLACE(B, 'Ｏ', 'o'); B = REPLACE(B, 'Ｐ', 'p');
    B = REPLACE(B, 'Ｑ', 'q'); B = REPLACE(B, 'Ｒ', 'r'); B = REPLACE(B, 'Ｓ', 's');
    B = REPLACE(B, 'Ｔ', 't'); B = REPLACE(B, 'Ｕ', 'u'); B = REPLACE(B, 'Ｖ', 'v');
    B = REPLACE(B, 'Ｗ', 'w'); B = REPLACE(B, 'Ｘ', 'x'); B = REPLACE(B, 'Ｙ', 'y');
    B = REPLACE(B, 'Ｚ', 'z'); B = REPLACE(B, '［', '['); B = REPLACE(B, '＼', '\');
    B = REPLACE(B, '］', ']'); B = REPLACE(B, '＾', '^'); B = REPLACE(B, '＿', '_');
  END
  -- full-width ｀ to ～, half-width ｟ to ｿ
  IF (POSITION(x'EFBD' IN B) > 0) THEN
  BEGIN
    B = REPLACE(B, 'ｦﾞ', 'ヺ'); B = REPLACE(B, 'ｳﾞ', 'ゔ'); B = REPLACE(B, 'ｶﾞ', 'が');
    B = REPLACE(B, 'ｷﾞ', 'ぎ'); B = REPLACE(B, 'ｸﾞ', 'ぐ'); B = REPLACE(B, 'ｹﾞ', 'げ');
    B = REPLACE(B, 'ｺﾞ', 'ご'); B = REPLACE(B, 'ｻﾞ', 'ざ'); B = REPLACE(B, 'ｼﾞ', 'じ');
    B = REPLACE(B, 'ｽﾞ', 'ず'); B = REPLACE(B, 'ｾﾞ', 'ぜ'); B = REPLACE(B, 'ｿﾞ', 'ぞ');
    B = REPLACE(B, '｀', '`'); B = REPLACE(B, 'ａ', 'a'); B = REPLACE(B, 'ｂ', 'b');
    B = REPLACE(B, 'ｃ', 'c'); B = REPLACE(B, 'ｄ', 'd'); B = REPLACE(B, 'ｅ', 'e');
    B = REPLACE(B, 'ｆ', 'f'); B = REPLACE(B, 'ｇ', 'g'); B = REPLACE(B, 'ｈ', 'h');
    B = REPLACE(B, 'ｉ', 'i'); B = REPLACE(B, 'ｊ', 'j'); B = REPLACE(B, 'ｋ', 'k');
    B = REPLACE(B, 'ｌ', 'l'); B = REPLACE(B, 'ｍ', 'm'); B = REPLACE(B, 'ｎ', 'n');
    B = REPLACE(B, 'ｏ', 'o'); B = REPLACE(B, 'ｐ', 'p'); B = REPLACE(B, 'ｑ', 'q');
    B = REPLACE(B, 'ｒ', 'r'); B = REPLACE(B, 'ｓ', 's'); B = REPLACE(B, 'ｔ', 't');
    B = REPLACE(B, 'ｕ', 'u'); B = REPLACE(B, 'ｖ', 'v'); B = REPLACE(B, 'ｗ', 'w');
    B = REPLACE(B, 'ｘ', 'x'); B = REPLACE(B, 'ｙ', 'y'); B = REPLACE(B, 'ｚ', 'z');
    B = REPLACE(B, '｛', '{'); B = REPLACE(B, '｜', '|'); B = REPLACE(B, '｝', '}');
    B = REPLACE(B, '～', '~'); B = REPLACE(B, '｡', '。'); B = REPLACE(B, '｢', '「');
    B = REPLACE(B, '｣', '」'); B = REPLACE(B, '､', '、'); B = REPLACE(B, '･', '・');
    B = REPLACE(B, 'ｦ', 'を'); B = REPLACE(B, 'ｧ', 'ぁ'); B = REPLACE(B, 'ｨ', 'ぃ');
    B = REPLACE(B, 'ｩ', 'ぅ'); B = REPLACE(B, 'ｪ', 'ぇ'); B = REPLACE(B, 'ｫ', 'ぉ');
    B = REPLACE(B, 'ｬ', 'ゃ'); B = REPLACE(B, 'ｭ', 'ゅ'); B = REPLACE(B, 'ｮ', 'ょ');
    B = REPLACE(B, 'ｯ', 'っ'); B = REPLACE(B, 'ｰ', 'ー'); B = REPLACE(B, 'ｱ', 'あ');
    B = REPLACE(B, 'ｲ', 'い'); B = REPLACE(B, 'ｳ', 'う'); B = REPLACE(B, 'ｴ', 'え');
    B = REPLACE(B, 'ｵ', 'お'); B = REPLACE(B, 'ｶ', 'か'); B = REPLACE(B, 'ｷ', 'き');
    B = REPLACE(B, 'ｸ', 'く'); B = REPLACE(B, 'ｹ', 'け'); B = REPLACE(B, 'ｺ', 'こ');
    B = REPLACE(B, 'ｻ', 'さ'); B = REPLACE(B, 'ｼ', 'し'); B = REPLACE(B, 'ｽ', 'す');
    B = REPLACE(B, 'ｾ', 'せ'); B = REPLACE(B, 'ｿ', 'そ');
  END
  -- half-width ﾀ to ﾟ
  IF (POSITION(x'EFBE' IN B) > 0) THEN
  BEGIN
    B = REPLACE(B, 'ﾀﾞ', 'だ'); B = REPLACE(B, 'ﾁﾞ', 'ぢ'); B = REPLACE(B, 'ﾂﾞ', 'づ');
    B = REPLACE(B, 'ﾃﾞ', 'で'); B = REPLACE(B, 'ﾄﾞ', 'ど'); B = REPLACE(B, 'ﾊﾞ', 'ば');
    B = REPLACE(B, 'ﾊﾟ', 'ぱ'); B = REPLACE(B, 'ﾋﾞ', 'び'); B = REPLACE(B, 'ﾋﾟ', 'ぴ');
    B = REPLACE(B, 'ﾌﾞ', 'ぶ'); B = REPLACE(B, 'ﾌﾟ', 'ぷ'); B = REPLACE(B, 'ﾍﾞ', 'べ');
    B = REPLACE(B, 'ﾍﾟ', 'ぺ'); B = REPLACE(B, 'ﾎﾞ', 'ぼ'); B = REPLACE(B, 'ﾎﾟ', 'ぽ');
    B = REPLACE(B, 'ﾜﾞ', 'ヷ'); B = REPLACE(B, 'ﾀ', 'た'); B = REPLACE(B, 'ﾁ', 'ち');
    B = REPLACE(B, 'ﾂ', 'つ'); B = REPLACE(B, 'ﾃ', 'て'); B = REPLACE(B, 'ﾄ', 'と');
    B = REPLACE(B, 'ﾅ', 'な'); B = REPLACE(B, 'ﾆ', 'に'); B = REPLACE(B, 'ﾇ', 'ぬ');
    B = REPLACE(B, 'ﾈ', 'ね'); B = REPLACE(B, 'ﾉ', 'の'); B = REPLACE(B, 'ﾊ', 'は');
    B = REPLACE(B, 'ﾋ', 'ひ'); B = REPLACE(B, 'ﾌ', 'ふ'); B = REPLACE(B, 'ﾍ', 'へ');
    B = REPLACE(B, 'ﾎ', 'ほ'); B = REPLACE(B, 'ﾏ', 'ま'); B = REPLACE(B, 'ﾐ', 'み');
    B = REPLACE(B, 'ﾑ', 'む'); B = REPLACE(B, 'ﾒ', 'め'); B = REPLACE(B, 'ﾓ', 'も');
    B = REPLACE(B, 'ﾔ', 'や'); B = REPLACE(B, 'ﾕ', 'ゆ'); B = REPLACE(B, 'ﾖ', 'よ');
    B = REPLACE(B, 'ﾗ', 'ら'); B = REPLACE(B, 'ﾘ', 'り'); B = REPLACE(B, 'ﾙ', 'る');
    B = REPLACE(B, 'ﾚ', 'れ'); B = REPLACE(B, 'ﾛ', 'ろ'); B = REPLACE(B, 'ﾜ', 'わ');
    B = REPLACE(B, 'ﾝ', 'ん');
  END
  -- full-width ￠ to ￦
  IF (POSITION(x'EFBF' IN B) > 0) THEN
  BEGIN
    B = REPLACE(B, '￠', '¢'); B = REPLACE(B, '￡', '£'); B = REPLACE(B, '￢', '¬');
    B = REPLACE(B, '￤', '¦'); B = REPLACE(B, '￥', '¥');
  END
  RETURN B;
END^

CREATE TRIGGER TRG_LIST_TOROKU_SEARCH FOR LIST_TOROKU ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0
AS
BEGIN
  IF (DELETING OR (UPDATING AND OLD.KEY1 IS DISTINCT FROM NEW.KEY1)) THEN
  BEGIN
    DELETE FROM LIST_TOROKU_SEARCH WHERE KEY1 = OLD.KEY1;
    DELETE FROM LIST_TOROKU_SEARCH_MEMO WHERE KEY1 = OLD.KEY1;
  END
  -- A row without a key (a table changed by hand) is not listed, nor searched.
  IF (NOT DELETING AND NEW.KEY1 IS NOT NULL) THEN
  BEGIN
    UPDATE OR INSERT INTO LIST_TOROKU_SEARCH (KEY1, TAITORU, GAIYOU)
    VALUES (NEW.KEY1, LEFT(CASEFOLIO_SEARCH_FOLD(NEW.TAITORU), 160), LEFT(CASEFOLIO_SEARCH_FOLD(NEW.GAIYOU), 160))
    MATCHING (KEY1);
    UPDATE OR INSERT INTO LIST_TOROKU_SEARCH_MEMO (KEY1, MEMO)
    VALUES (NEW.KEY1, LEFT(CASEFOLIO_SEARCH_FOLD(NEW.MEMO), 10000))
    MATCHING (KEY1);
  END
END^

SET TERM ; ^

-- The program reads the copies; only the trigger writes them.
GRANT SELECT ON LIST_TOROKU_SEARCH TO ROLE CASEFOLIO_USER;
GRANT SELECT ON LIST_TOROKU_SEARCH_MEMO TO ROLE CASEFOLIO_USER;
GRANT SELECT, INSERT, UPDATE, DELETE ON LIST_TOROKU_SEARCH TO TRIGGER TRG_LIST_TOROKU_SEARCH;
GRANT SELECT, INSERT, UPDATE, DELETE ON LIST_TOROKU_SEARCH_MEMO TO TRIGGER TRG_LIST_TOROKU_SEARCH;
GRANT EXECUTE ON FUNCTION CASEFOLIO_SEARCH_FOLD TO TRIGGER TRG_LIST_TOROKU_SEARCH;

CREATE OR ALTER VIEW CASEFOLIO_SCHEMA (VERSION) AS SELECT 4 FROM RDB$DATABASE;

--@version 5 search copies of any stored text: another program's long or undecodable texts are copied as far as they can be, never refused
-- A text the copies' trigger could not fold would make the whole statement fail: another
-- program's insert of a memo longer than the fold takes, or of bytes that are no UTF-8 in a
-- column without a character set, would be refused because of the copies. The trigger and the
-- upgrade's fill of the copies therefore fold the text's first 8,191 characters, and keep the
-- bytes as they are where they are no UTF-8 (such a text the program shows garbled anyway).
SET TERM ^ ;

-- The copy of T, cut to N bytes. T is passed as bytes, so that reading it as UTF-8 happens in
-- here, where a failure can be caught.
CREATE FUNCTION CASEFOLIO_SEARCH_COPY (T VARCHAR(32765) CHARACTER SET NONE, N INTEGER)
RETURNS VARCHAR(10000) CHARACTER SET NONE
AS
BEGIN
  BEGIN
    RETURN LEFT(CASEFOLIO_SEARCH_FOLD(CAST(T AS VARCHAR(8191) CHARACTER SET UTF8)), N);
  WHEN ANY DO
    RETURN LEFT(T, N);
  END
END^

CREATE OR ALTER TRIGGER TRG_LIST_TOROKU_SEARCH FOR LIST_TOROKU ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0
AS
BEGIN
  IF (DELETING OR (UPDATING AND OLD.KEY1 IS DISTINCT FROM NEW.KEY1)) THEN
  BEGIN
    DELETE FROM LIST_TOROKU_SEARCH WHERE KEY1 = OLD.KEY1;
    DELETE FROM LIST_TOROKU_SEARCH_MEMO WHERE KEY1 = OLD.KEY1;
  END
  -- A row without a key (a table changed by hand) is not listed, nor searched.
  IF (NOT DELETING AND NEW.KEY1 IS NOT NULL) THEN
  BEGIN
    UPDATE OR INSERT INTO LIST_TOROKU_SEARCH (KEY1, TAITORU, GAIYOU)
    VALUES (NEW.KEY1, CASEFOLIO_SEARCH_COPY(LEFT(NEW.TAITORU, 8191), 160),
            CASEFOLIO_SEARCH_COPY(LEFT(NEW.GAIYOU, 8191), 160))
    MATCHING (KEY1);
    UPDATE OR INSERT INTO LIST_TOROKU_SEARCH_MEMO (KEY1, MEMO)
    VALUES (NEW.KEY1, CASEFOLIO_SEARCH_COPY(LEFT(NEW.MEMO, 8191), 10000))
    MATCHING (KEY1);
  END
END^

SET TERM ; ^

GRANT EXECUTE ON FUNCTION CASEFOLIO_SEARCH_FOLD TO FUNCTION CASEFOLIO_SEARCH_COPY;
GRANT EXECUTE ON FUNCTION CASEFOLIO_SEARCH_COPY TO TRIGGER TRG_LIST_TOROKU_SEARCH;

CREATE OR ALTER VIEW CASEFOLIO_SCHEMA (VERSION) AS SELECT 5 FROM RDB$DATABASE;
--@rows
-- The articles stored before the copies existed get theirs (the trigger keeps every later one):
-- each upgrade runs this again, and it folds only the articles without a copy.
MERGE INTO LIST_TOROKU_SEARCH S
  USING (SELECT KEY1, TAITORU, GAIYOU FROM LIST_TOROKU WHERE KEY1 IS NOT NULL) L ON S.KEY1 = L.KEY1
  WHEN NOT MATCHED THEN INSERT (KEY1, TAITORU, GAIYOU)
    VALUES (L.KEY1, CASEFOLIO_SEARCH_COPY(LEFT(L.TAITORU, 8191), 160),
            CASEFOLIO_SEARCH_COPY(LEFT(L.GAIYOU, 8191), 160));
MERGE INTO LIST_TOROKU_SEARCH_MEMO S
  USING (SELECT KEY1, MEMO FROM LIST_TOROKU WHERE KEY1 IS NOT NULL) L ON S.KEY1 = L.KEY1
  WHEN NOT MATCHED THEN INSERT (KEY1, MEMO) VALUES (L.KEY1, CASEFOLIO_SEARCH_COPY(LEFT(L.MEMO, 8191), 10000));

--@version 6 the key trigger holds the rights on its own key source; members draw no keys themselves
-- A member who may draw keys may also step the generator anywhere (GEN_ID with any step), which
-- would stop or disorder every later register in the office. So the right to use TRG_REPORT's
-- key source (a generator, a table of counters, a procedure, whatever another program made it
-- take its keys from) is the trigger's alone; the role keeps none.
CREATE OR ALTER VIEW CASEFOLIO_SCHEMA (VERSION) AS SELECT 6 FROM RDB$DATABASE;
--@rows
SET TERM ^ ;

EXECUTE BLOCK AS
  DECLARE source VARCHAR(255);
  DECLARE kind SMALLINT;
  DECLARE quoted VARCHAR(520);
  DECLARE quote VARCHAR(1);
BEGIN
  quote = IIF((SELECT MON$SQL_DIALECT FROM MON$DATABASE) = 1, '', '"');
  FOR SELECT DISTINCT TRIM(RDB$DEPENDED_ON_NAME), RDB$DEPENDED_ON_TYPE FROM RDB$DEPENDENCIES
      WHERE RDB$DEPENDENT_NAME = 'TRG_REPORT' AND RDB$DEPENDENT_TYPE = 2 AND
            RDB$DEPENDED_ON_NAME <> 'LIST_TOROKU' AND RDB$DEPENDED_ON_TYPE IN (0, 1, 5, 14, 15)
      INTO source, kind DO
  BEGIN
    quoted = quote || REPLACE(source, '"', '""') || quote;
    IF (kind = 14) THEN
    BEGIN
      -- A right the role does not hold is revoked with a warning, no error.
      EXECUTE STATEMENT 'REVOKE USAGE ON SEQUENCE ' || quoted || ' FROM ROLE CASEFOLIO_USER';
      EXECUTE STATEMENT 'GRANT USAGE ON SEQUENCE ' || quoted || ' TO TRIGGER TRG_REPORT';
    END
    ELSE IF (kind IN (0, 1)) THEN
      EXECUTE STATEMENT 'GRANT SELECT, INSERT, UPDATE, DELETE ON ' || quoted || ' TO TRIGGER TRG_REPORT';
    ELSE IF (kind = 5) THEN
      EXECUTE STATEMENT 'GRANT EXECUTE ON PROCEDURE ' || quoted || ' TO TRIGGER TRG_REPORT';
    ELSE
      EXECUTE STATEMENT 'GRANT EXECUTE ON FUNCTION ' || quoted || ' TO TRIGGER TRG_REPORT';
  END
END^

SET TERM ; ^

--@version 7 a replace keeps its article's key within its own transaction: the key trigger is no longer switched, and members may not alter it
-- A replace used to switch TRG_REPORT off for every connection, commit that, store the article
-- again under its key, and switch it on: a crash or a lost connection in between left new
-- articles without keys, and members needed ALTER ANY TABLE, which let any of them switch the
-- trigger off for everyone. The program's own trigger (as version 1 made it) now keeps the key
-- an insert gives when the inserting transaction says so (RDB$SET_CONTEXT), and only a key
-- already given out; every other insert draws a new one. The replace is then one transaction,
-- and the role loses ALTER ANY TABLE. A TRG_REPORT made by another program is left as it is,
-- and so is the role's right to switch it (the program switches such a trigger as before).
CREATE OR ALTER VIEW CASEFOLIO_SCHEMA (VERSION) AS SELECT 7 FROM RDB$DATABASE;
--@rows
SET TERM ^ ;

-- With the rows: the trigger's source is read once the DDL that made it is committed.
EXECUTE BLOCK AS
  DECLARE source VARCHAR(8191);
BEGIN
  SELECT REPLACE(REPLACE(REPLACE(REPLACE(CAST(RDB$TRIGGER_SOURCE AS VARCHAR(8191)), ' ', ''),
                                 ASCII_CHAR(9), ''), ASCII_CHAR(10), ''), ASCII_CHAR(13), '')
    FROM RDB$TRIGGERS
    WHERE RDB$TRIGGER_NAME = 'TRG_REPORT' AND RDB$RELATION_NAME = 'LIST_TOROKU' AND RDB$TRIGGER_TYPE = 1
    INTO source;
  IF (source = 'ASBEGINNEW.KEY1=GEN_ID(GEN_LIST_TOROKU_KEY1,1);END') THEN
  BEGIN
    EXECUTE STATEMENT
      'ALTER TRIGGER TRG_REPORT AS
BEGIN
  -- A replace keeps its article''s key: its transaction sets CASEFOLIO_KEEP_KEY. Only a key
  -- already given out is kept; any other insert draws a new one.
  IF (RDB$GET_CONTEXT(''USER_TRANSACTION'', ''CASEFOLIO_KEEP_KEY'') IS NULL OR NEW.KEY1 IS NULL OR
      NEW.KEY1 < 1 OR NEW.KEY1 > GEN_ID(GEN_LIST_TOROKU_KEY1, 0)) THEN
    NEW.KEY1 = GEN_ID(GEN_LIST_TOROKU_KEY1, 1);
END';
    EXECUTE STATEMENT 'REVOKE ALTER ANY TABLE FROM CASEFOLIO_USER';
  END
END^

SET TERM ; ^

--@version 8 the articles' history (LIST_TOROKU_HISTORY): each replaced or deleted article as it was, who and when, kept by a trigger
-- Whatever ends an article's version, a replace, a delete, another program's or a person's own
-- UPDATE or DELETE in isql, the trigger on LIST_TOROKU keeps that version here, with who did it
-- and when: no writer can pass it by. A replace is a delete and an insert in one transaction
-- that asks the key trigger to keep the key (CASEFOLIO_KEEP_KEY): its delete is kept as one
-- 'REPLACE' row, and its insert keeps nothing. A deleted article brought back by the program
-- gets a 'RESTORE' row of its own (the texts brought back, RESTORED_AS the key they went in
-- under). The texts are kept as the bytes the article's columns hold, in text BLOBs without a
-- character set, whatever the types and character sets of another program's LIST_TOROKU: no
-- write of theirs is refused because of the history. Nothing is ever removed but by the
-- administrator (casefolio-initdb --prune-history DAYS DATABASE); members read the history and
-- add to it, and may neither change nor delete it.
CREATE GENERATOR CASEFOLIO_HISTORY_ID;
CREATE TABLE LIST_TOROKU_HISTORY (
  HISTORY_ID  INTEGER NOT NULL,
  KEY1        INTEGER,
  TAITORU     BLOB SUB_TYPE TEXT CHARACTER SET NONE,
  GAIYOU      BLOB SUB_TYPE TEXT CHARACTER SET NONE,
  TAIOUSAKI   BLOB SUB_TYPE TEXT CHARACTER SET NONE,
  AITESAKI    BLOB SUB_TYPE TEXT CHARACTER SET NONE,
  MEMO        BLOB SUB_TYPE TEXT CHARACTER SET NONE,
  LYEAR       BLOB SUB_TYPE TEXT CHARACTER SET NONE,
  LMONTH      BLOB SUB_TYPE TEXT CHARACTER SET NONE,
  LDAY        BLOB SUB_TYPE TEXT CHARACTER SET NONE,
  KANRYO      BLOB SUB_TYPE TEXT CHARACTER SET NONE,
  CHANGED_BY  VARCHAR(255) CHARACTER SET NONE,
  CHANGED_AT  TIMESTAMP NOT NULL,
  ACTION      VARCHAR(7) CHARACTER SET NONE NOT NULL,
  RESTORED_AS INTEGER,
  CONSTRAINT PK_LIST_TOROKU_HISTORY PRIMARY KEY (HISTORY_ID),
  CONSTRAINT CK_LIST_TOROKU_HISTORY_ACTION CHECK (ACTION IN ('REPLACE', 'DELETE', 'RESTORE'))
);
CREATE INDEX IX_LIST_TOROKU_HISTORY_KEY1 ON LIST_TOROKU_HISTORY (KEY1);
CREATE INDEX IX_LIST_TOROKU_HISTORY_AT ON LIST_TOROKU_HISTORY (CHANGED_AT);

SET TERM ^ ;

-- Every row's number, time and person are the engine's, whoever inserts it: on a server the
-- user logged in; on a local file, where everyone logs in under the same name, the desktop user
-- the program names in the session (CASEFOLIO_CHANGED_BY), else the login.
CREATE TRIGGER CASEFOLIO_HISTORY_STAMP FOR LIST_TOROKU_HISTORY ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  NEW.HISTORY_ID = GEN_ID(CASEFOLIO_HISTORY_ID, 1);
  NEW.CHANGED_AT = CURRENT_TIMESTAMP;
  NEW.CHANGED_BY = IIF(RDB$GET_CONTEXT('SYSTEM', 'NETWORK_PROTOCOL') IS NULL,
                       COALESCE(RDB$GET_CONTEXT('USER_SESSION', 'CASEFOLIO_CHANGED_BY'), CURRENT_USER),
                       CURRENT_USER);
END^

CREATE TRIGGER CASEFOLIO_HISTORY_KEEP FOR LIST_TOROKU ACTIVE AFTER UPDATE OR DELETE POSITION 100
AS
BEGIN
  INSERT INTO LIST_TOROKU_HISTORY
    (KEY1, TAITORU, GAIYOU, TAIOUSAKI, AITESAKI, MEMO, LYEAR, LMONTH, LDAY, KANRYO, ACTION)
  VALUES
    (OLD.KEY1, OLD.TAITORU, OLD.GAIYOU, OLD.TAIOUSAKI, OLD.AITESAKI, OLD.MEMO, OLD.LYEAR, OLD.LMONTH,
     OLD.LDAY, OLD.KANRYO,
     IIF(DELETING AND RDB$GET_CONTEXT('USER_TRANSACTION', 'CASEFOLIO_KEEP_KEY') IS NULL, 'DELETE', 'REPLACE'));
END^

SET TERM ; ^

GRANT SELECT, INSERT ON LIST_TOROKU_HISTORY TO ROLE CASEFOLIO_USER;
GRANT INSERT ON LIST_TOROKU_HISTORY TO TRIGGER CASEFOLIO_HISTORY_KEEP;
GRANT USAGE ON SEQUENCE CASEFOLIO_HISTORY_ID TO TRIGGER CASEFOLIO_HISTORY_STAMP;

CREATE OR ALTER VIEW CASEFOLIO_SCHEMA (VERSION) AS SELECT 8 FROM RDB$DATABASE;

--@version 9 the articles' change event (CASEFOLIO_ARTICLES_CHANGED), posted by a trigger on LIST_TOROKU at every committed insert, replace and delete
-- Open lists hear of other users' changes without asking the database again and again: the
-- engine delivers the event to every connection that waits for it once the writing transaction
-- commits (a rolled-back write posts nothing, and a transaction's many rows are one delivery).
-- The list then reads what changed: the history's new rows (replaced and deleted keys) and the
-- keys above the ones it shows. Any writer's change posts it, another program's or isql's too.
-- A database without this trigger works as before: its lists just do not hear.
-- The history's newest row and the highest key, read at every opening of a list, are found by
-- these indexes (the engine finds a MAX only through a descending one: without it, a full read of
-- a million articles before the list's first row).
CREATE DESCENDING INDEX IX_LIST_TOROKU_HISTORY_ID_DESC ON LIST_TOROKU_HISTORY (HISTORY_ID);
CREATE DESCENDING INDEX IX_LIST_TOROKU_KEY1_DESC ON LIST_TOROKU (KEY1);

SET TERM ^ ;

CREATE TRIGGER CASEFOLIO_ARTICLES_CHANGED FOR LIST_TOROKU ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 200
AS
BEGIN
  POST_EVENT 'CASEFOLIO_ARTICLES_CHANGED';
END^

SET TERM ; ^

CREATE OR ALTER VIEW CASEFOLIO_SCHEMA (VERSION) AS SELECT 9 FROM RDB$DATABASE;
