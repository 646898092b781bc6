-- Checks the functions of schema brelo (server/engine/postgres/sqlserver*.sql) on a database that
-- has them already: psql -v ON_ERROR_STOP=1 -d DATABASE -f pgsql-functions-check.sql (the test
-- pg_functions_check runs it on a database that create-database has just made).
-- Every wrong answer raises, so the script stops with an error; it ends with "all checks
-- passed". It creates temporary tables only, and one role for the privilege check, which it
-- drops again (so it runs as a role allowed to create roles, e.g. the database owner with
-- CREATEROLE or a superuser).

\set ON_ERROR_STOP 1
\o /dev/null
SET client_min_messages = warning;

-- expect(name, got, want): raises when got and want differ (NULL equals NULL).
CREATE FUNCTION pg_temp.expect(name text, got anycompatible, want anycompatible)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    IF got IS DISTINCT FROM want THEN
        RAISE EXCEPTION 'check "%" failed: got %, want %', name,
            coalesce(quote_literal(got::text), 'NULL'), coalesce(quote_literal(want::text), 'NULL');
    END IF;
END
$$;

-- expect_type(name, got, want): the type PostgreSQL gave a result.
CREATE FUNCTION pg_temp.expect_type(name text, got regtype, want regtype)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    IF got <> want THEN
        RAISE EXCEPTION 'check "%" failed: type %, want %', name, got, want;
    END IF;
END
$$;

-- expect_error(statement, sqlstate): the statement must fail with a SQLSTATE of class 22, and
-- with exactly `sqlstate` when one is given.
CREATE FUNCTION pg_temp.expect_error(statement text, sqlstate text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    state text;
BEGIN
    BEGIN
        EXECUTE statement;
    EXCEPTION WHEN OTHERS THEN
        state := SQLSTATE;
    END;
    IF state IS NULL THEN
        RAISE EXCEPTION 'check failed: % raised no error', statement;
    END IF;
    IF left(state, 2) <> '22' OR state <> coalesce(expect_error.sqlstate, state) THEN
        RAISE EXCEPTION 'check failed: % raised %, want %', statement, state,
            coalesce(expect_error.sqlstate, 'class 22');
    END IF;
END
$$;

-- --- text keys ------------------------------------------------------------------------------

DO $$
DECLARE
    c record;
BEGIN
    FOR c IN SELECT * FROM (VALUES
        ('Ö-7', 'ö-7', true),
        ('A-100', 'a-100 ', true),
        ('A-200 ', 'A-200', true),
        ('A-200   ', 'a-200', true),
        ('A100', 'A-100', false),
        ('AU-2', 'AÜ-2', false),
        ('aü-2', 'AÜ-2', true),
        ('Außenlager', 'AUSSENLAGER', true),
        ('Straße', 'STRASSE', true),
        ('STRAẞE', 'strasse', true),
        ('abc', 'ABC', true),
        ('a ', 'a', true),
        ('ä', 'a', false),
        ('é', 'e', false),
        (' a', 'a', false),
        (E'a\t', 'a', false),
        ('Ａ-１', 'a-1', true),
        ('ΣΟΦΟΣ', 'σοφοσ', true),
        ('WE-2', 'we-2', true),
        ('Kühl-01', 'KÜHL-01', true),
        ('Kühl-01', 'Kuhl-01', false),
        ('', ' ', true)) AS t(a, b, equal)
    LOOP
        PERFORM pg_temp.expect('textkey ' || c.a || ' / ' || c.b,
                               brelo.textkey(c.a) = brelo.textkey(c.b), c.equal);
    END LOOP;
    PERFORM pg_temp.expect('textkey NULL', brelo.textkey(NULL), NULL::text);
    -- Linguistic order of the keys: "Ö" between "A" and "X", "R" after "Ö".
    PERFORM pg_temp.expect('textkey order',
        (SELECT string_agg(v, ',' ORDER BY brelo.textkey(v) COLLATE "und-x-icu")
           FROM unnest(ARRAY['X11', 'Ö-7', 'A-100', 'R01', 'Kühl-01', 'kuhl-02']) AS v),
        'A-100,Kühl-01,kuhl-02,Ö-7,R01,X11');
END
$$;

-- Usable in an expression index, and the index answers lookups by key.
CREATE TEMPORARY TABLE artikel (artikelnummer text, ueberschrift text, beschreibung text);
INSERT INTO artikel VALUES ('A-100', 'Schraube M4', 'verzinkt'), ('a-101', 'Mutter M4', NULL),
    ('Ö-7', 'Öse', NULL), ('X11', 'Straße', NULL), ('ö-8', 'Öl', NULL), ('B[1]', 'Klammer', NULL),
    ('C_5%', 'Prozent', NULL), ('A-200 ', 'Mit Blank', NULL);
CREATE INDEX ON artikel (brelo.textkey(artikelnummer));
SET enable_seqscan = off;
DO $$
BEGIN
    PERFORM pg_temp.expect('index lookup a-100 ',
        (SELECT string_agg(artikelnummer, ',') FROM artikel
          WHERE brelo.textkey(artikelnummer) = brelo.textkey('a-100 ')), 'A-100');
    PERFORM pg_temp.expect('index lookup A-200',
        (SELECT string_agg(artikelnummer, ',') FROM artikel
          WHERE brelo.textkey(artikelnummer) = brelo.textkey('A-200')), 'A-200 ');
    PERFORM pg_temp.expect('heading STRASSE',
        (SELECT string_agg(artikelnummer, ',') FROM artikel
          WHERE brelo.textkey(ueberschrift) = brelo.textkey('STRASSE')), 'X11');
END
$$;
RESET enable_seqscan;

-- Grouping and DISTINCT by key: case, umlaut case, "ß"/"SS" and trailing blanks fall together.
CREATE TEMPORARY TABLE bestand (lager text, regalplatz text, menge double precision);
INSERT INTO bestand VALUES ('Hauptlager', 'Kühl-01', 10), ('Hauptlager', 'KÜHL-01', -4),
    ('Hauptlager', 'R01', 5), ('HAUPTLAGER', 'r01', 1), ('Außenlager', 'Ö-7', 3),
    ('AUSSENLAGER', 'ö-7', 2), ('Hauptlager', 'R01 ', 1);
DO $$
BEGIN
    PERFORM pg_temp.expect('COUNT(DISTINCT Lager)',
        (SELECT count(DISTINCT brelo.textkey(lager)) FROM bestand), 2::bigint);
    PERFORM pg_temp.expect('GROUP BY Regalplatz',
        (SELECT string_agg(key || '=' || total, ',' ORDER BY key COLLATE "und-x-icu")
           FROM (SELECT brelo.textkey(regalplatz) AS key, sum(menge) AS total
                   FROM bestand GROUP BY 1) AS g),
        'kühl-01=6,ö-7=5,r01=7');
END
$$;

-- --- LIKE -----------------------------------------------------------------------------------

DO $$
DECLARE
    c record;
BEGIN
    -- The searches of the client over the articles: which ones each pattern finds (in
    -- byte order).
    FOR c IN SELECT * FROM (VALUES
        ('%ö-%', NULL, 'Ö-7,ö-8'),
        ('%a-1%', NULL, 'A-100,a-101'),
        ('_-10_', NULL, 'A-100,a-101'),
        ('[AB]%', NULL, 'A-100,A-200 ,B[1],a-101'),
        ('[^A]%', NULL, 'B[1],C_5%,X11,Ö-7,ö-8'),
        ('[a-c]%', NULL, 'A-100,A-200 ,B[1],C_5%,a-101'),
        ('%[_]%', NULL, 'C_5%'),
        ('%[[]%', NULL, 'B[1]'),
        ('C!_5!%', '!', 'C_5%'),
        ('%[%]', NULL, 'C_5%'),
        ('A-200', NULL, NULL),
        ('A-200 ', NULL, 'A-200 '),
        ('A-200_', NULL, 'A-200 '),
        ('%', NULL, 'A-100,A-200 ,B[1],C_5%,X11,a-101,Ö-7,ö-8'),
        ('B[1', NULL, NULL),
        ('%[0-9]', NULL, 'A-100,X11,a-101,Ö-7,ö-8'),
        ('[n-p]%', NULL, 'Ö-7,ö-8')) AS t(pattern, escape, found)
    LOOP
        PERFORM pg_temp.expect('LIKE ' || c.pattern,
            (SELECT string_agg(artikelnummer, ',' ORDER BY artikelnummer COLLATE "C")
               FROM artikel
              WHERE CASE WHEN c.escape IS NULL THEN brelo.sqlserver_like(artikelnummer, c.pattern)
                         ELSE brelo.sqlserver_like(artikelnummer, c.pattern, c.escape) END),
            c.found);
    END LOOP;

    FOR c IN SELECT * FROM (VALUES
        ('AÜ-2', '%aü%', NULL, true),
        ('AU-1', '%aü%', NULL, false),
        ('AÜ-2', '%AU%', NULL, false),
        ('AU-1', '%AU%', NULL, true),
        ('we-2', '%WE-%', NULL, true),
        ('Straße', '%STRAßE', NULL, true),
        ('STRAẞE', '%straße', NULL, true),
        ('Straße', '%strasse', NULL, false),
        ('ärger', '[a-c]%', NULL, true),
        ('Ärger', '[a-c]%', NULL, true),
        ('dach', '[a-c]%', NULL, false),
        ('dach', '[^a-c]%', NULL, true),
        ('x]', 'x[]]', NULL, true),
        ('a[b', 'a[b', NULL, false),
        ('a[b', 'a[[]b', NULL, true),
        ('a%', 'a[!%]', '!', true),
        ('a!', 'a[!!]', '!', true),
        ('ab', 'a[!%]', '!', false),
        ('a_b', 'a\_b', '\', true),
        ('axb', 'a\_b', '\', false),
        (E'a\nb', 'a_b', NULL, true),
        (E'a\nb', 'a%', NULL, true),
        ('a.b', 'a.b', NULL, true),
        ('axb', 'a.b', NULL, false),
        ('a+b', 'a+b', NULL, true),
        ('aab', 'a+b', NULL, false),
        ('(x)', '(x)', NULL, true),
        ('a\b', 'a\b', NULL, true),
        ('a$', 'a$', NULL, true),
        ('^a', '^a', NULL, true),
        ('a{2}', 'a{2}', NULL, true),
        ('aa', 'a{2}', NULL, false),
        ('a*', 'a*', NULL, true),
        ('aa', 'a*', NULL, false),
        ('a?', 'a?', NULL, true),
        ('a', 'a?', NULL, false),
        ('a|b', 'a|b', NULL, true),
        ('a', 'a|b', NULL, false),
        ('x]', 'x]', NULL, true),
        ('a}', 'a}', NULL, true),
        ('a\d', 'a\d', NULL, true),
        ('a5', 'a\d', NULL, false),
        ('a\', 'a\', NULL, true),
        ('a~#@', '_~#@', NULL, true),
        ('Ärger ', 'äRGER%', NULL, true),
        ('straße', 'STRAẞE', NULL, true),
        ('strasse', 'straße', NULL, false),
        ('ΣΟΦΙΑ', 'σοφια', NULL, true),
        ('ΟΔΟΣ', '%σ', NULL, true),
        ('οδος', '%Σ', NULL, true),
        ('İx', '_x', NULL, true),
        ('😀x', '_x', NULL, true),
        ('', '', NULL, true),
        ('', '%', NULL, true),
        ('', '_', NULL, false),
        ('abc', '%%%c', NULL, true),
        ('abc', 'a%%b%', NULL, true),
        ('acb', 'a%%c', NULL, false),
        ('z', '[z-a]', NULL, false),
        ('z', '[^z-a]', NULL, true)) AS t(value, pattern, escape, matches)
    LOOP
        PERFORM pg_temp.expect('LIKE ' || c.value || ' / ' || c.pattern,
            CASE WHEN c.escape IS NULL THEN brelo.sqlserver_like(c.value, c.pattern)
                 ELSE brelo.sqlserver_like(c.value, c.pattern, c.escape) END,
            c.matches);
    END LOOP;

    -- An unclosed [ matches nothing, so NOT LIKE takes every row.
    PERFORM pg_temp.expect('NOT LIKE unclosed',
        (SELECT count(*) FROM artikel WHERE NOT brelo.sqlserver_like(artikelnummer, 'B[1')), 8::bigint);
    PERFORM pg_temp.expect('LIKE NULL value', brelo.sqlserver_like(NULL, 'a'), NULL::boolean);
    PERFORM pg_temp.expect('LIKE NULL pattern', brelo.sqlserver_like('a', NULL), NULL::boolean);
    PERFORM pg_temp.expect('LIKE NULL escape', brelo.sqlserver_like('a', 'a', NULL), NULL::boolean);
    PERFORM pg_temp.expect('LIKE NULL both', brelo.sqlserver_like(NULL, NULL, '!'), NULL::boolean);
END
$$;

SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_like('a!', 'a!', '!')$$, '22025');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_like('ab', 'ab', '!!')$$, '22019');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_like('ab', 'ab', '')$$, '22019');

-- The pattern is converted once per statement: with a constant or a parameter the plan holds
-- the finished expression, not a call per row.
CREATE FUNCTION pg_temp.plan_of(statement text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
    line text;
    plan text := '';
BEGIN
    FOR line IN EXECUTE 'EXPLAIN (VERBOSE, COSTS OFF) ' || statement LOOP
        plan := plan || line || E'\n';
    END LOOP;
    RETURN plan;
END
$$;
PREPARE like_search(text) AS
    SELECT artikelnummer FROM artikel WHERE brelo.sqlserver_like(artikelnummer, $1);
DO $$
DECLARE
    plan text;
BEGIN
    FOR i IN 1..8 LOOP
        PERFORM pg_temp.expect('prepared LIKE run ' || i,
            (SELECT count(*) FROM (SELECT pg_temp.plan_of('EXECUTE like_search(''%a-1%'')')) AS p), 1::bigint);
    END LOOP;
    plan := pg_temp.plan_of('EXECUTE like_search(''%a-1%'')');
    IF plan ~ 'sqlserver_like|sqlserver_fold|brelo\.' OR plan !~ '\^\.\*a' THEN
        RAISE EXCEPTION 'check "LIKE is inlined and its pattern converted once" failed: %', plan;
    END IF;
    plan := pg_temp.plan_of('SELECT 1 FROM artikel WHERE brelo.textkey(artikelnummer) = brelo.textkey(''x'')');
    IF plan ~ 'textkey' THEN
        RAISE EXCEPTION 'check "textkey is inlined" failed: %', plan;
    END IF;
END
$$;
DEALLOCATE like_search;

-- --- arithmetic -----------------------------------------------------------------------------

CREATE TEMPORARY TABLE numbers (t text, v varchar(20), d double precision, i integer, b bigint,
                                n numeric, s smallint, digits text, r real);
INSERT INTO numbers VALUES ('A-100', 'x', 1.5, 7, 9000000000, 2.5, 3, '5', 0.5);
DO $$
BEGIN
    PERFORM pg_temp.expect('1 + 2', brelo.sqlserver_add(1, 2), 3);
    PERFORM pg_temp.expect('''5'' + 1', brelo.sqlserver_add('5', 1), 6);
    PERFORM pg_temp.expect_type('''5'' + 1 type', pg_typeof(brelo.sqlserver_add('5', 1)), 'integer');
    PERFORM pg_temp.expect('1 + ''5''', brelo.sqlserver_add(1, '5'), 6);
    PERFORM pg_temp.expect('''A'' + ''B''', brelo.sqlserver_add('A', 'B'), 'AB'::text);
    PERFORM pg_temp.expect('7 / 2', brelo.sqlserver_div(7, 2), 3);
    PERFORM pg_temp.expect('-7 / 2', brelo.sqlserver_div(-7, 2), -3);
    PERFORM pg_temp.expect('2 + 3 * 4 - 1',
        brelo.sqlserver_sub(brelo.sqlserver_add(2, brelo.sqlserver_mul(3, 4)), 1), 13);
    PERFORM pg_temp.expect('10 - 2 - 3', brelo.sqlserver_sub(brelo.sqlserver_sub(10, 2), 3), 5);
    PERFORM pg_temp.expect('7 % 3', brelo.sqlserver_mod(7, 3), 1);
    PERFORM pg_temp.expect('-7 % 3', brelo.sqlserver_mod(-7, 3), -1);
    PERFORM pg_temp.expect('1 + 2.5', brelo.sqlserver_add(1, 2.5), 3.5);
    PERFORM pg_temp.expect_type('1 + 2.5 type', pg_typeof(brelo.sqlserver_add(1, 2.5)), 'numeric');
    PERFORM pg_temp.expect('7.0 / 2', brelo.sqlserver_div(7.0, 2), 3.5);
    PERFORM pg_temp.expect('5.5e0 % 2', brelo.sqlserver_mod(5.5::double precision, 2), 1.5::double precision);
    PERFORM pg_temp.expect('-5.5e0 % 2', brelo.sqlserver_mod(-5.5::double precision, 2), -1.5::double precision);
    PERFORM pg_temp.expect('NULL + 1', brelo.sqlserver_add(NULL, 1), NULL::integer);
    PERFORM pg_temp.expect('NULL + NULL', brelo.sqlserver_add(NULL, NULL), NULL::text);
    PERFORM pg_temp.expect('''A'' + NULL', brelo.sqlserver_add('A', NULL), NULL::text);
    PERFORM pg_temp.expect('text column + '';''',
        (SELECT brelo.sqlserver_add(brelo.sqlserver_add(t, ';'), v) FROM numbers), 'A-100;x'::text);
    PERFORM pg_temp.expect('varchar column + text column',
        (SELECT brelo.sqlserver_add(v, t) FROM numbers), 'xA-100'::text);
    PERFORM pg_temp.expect('float column + 1', (SELECT brelo.sqlserver_add(d, 1) FROM numbers), 2.5::double precision);
    PERFORM pg_temp.expect('float column / 0.5', (SELECT brelo.sqlserver_div(d, 0.5) FROM numbers), 3::double precision);
    PERFORM pg_temp.expect('int column + bigint column', (SELECT brelo.sqlserver_add(i, b) FROM numbers), 9000000007::bigint);
    PERFORM pg_temp.expect('smallint column * 2', (SELECT brelo.sqlserver_mul(s, 2) FROM numbers), 6);
    PERFORM pg_temp.expect('numeric column - 1', (SELECT brelo.sqlserver_sub(n, 1) FROM numbers), 1.5);
    PERFORM pg_temp.expect('int column + ''3''', (SELECT brelo.sqlserver_add(i, '3') FROM numbers), 10);
    PERFORM pg_temp.expect('real column + 1', (SELECT brelo.sqlserver_add(r, 1) FROM numbers), 1.5::real);
    -- A text column meets a number as that number's type.
    PERFORM pg_temp.expect('text column + 1', (SELECT brelo.sqlserver_add(digits, 1) FROM numbers), 6);
    PERFORM pg_temp.expect('text column / 2', (SELECT brelo.sqlserver_div(digits, 2) FROM numbers), 2);
    PERFORM pg_temp.expect('int column * text column', (SELECT brelo.sqlserver_mul(i, digits) FROM numbers), 35);
    PERFORM pg_temp.expect('smallint column - text column', (SELECT brelo.sqlserver_sub(s, digits) FROM numbers), -2);
    PERFORM pg_temp.expect('text column + 2.5', (SELECT brelo.sqlserver_add(digits, 2.5) FROM numbers), 7.5);
    PERFORM pg_temp.expect('''5'' + 2.5', brelo.sqlserver_add('5', 2.5), 7.5);
    PERFORM pg_temp.expect('text column + float column', (SELECT brelo.sqlserver_add(digits, d) FROM numbers), 6.5::double precision);
    PERFORM pg_temp.expect('bigint column % text column', (SELECT brelo.sqlserver_mod(b, digits) FROM numbers), 0::bigint);
    PERFORM pg_temp.expect('text column + NULL', (SELECT brelo.sqlserver_add(digits, NULL::integer) FROM numbers), NULL::integer);
END
$$;
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_add('A', 1)$$);
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_add('5.5', 1)$$);
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_div(1, 0)$$, '22012');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_mod(1, 0)$$, '22012');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_div(1.5, 0)$$, '22012');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_div(1.5::double precision, 0)$$, '22012');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_mod(1.5::double precision, 0)$$, '22012');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_add(2147483647, 1)$$, '22003');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_mul(9223372036854775807, 2)$$, '22003');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_sub('5', '3')$$);
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_div(t, ';') FROM numbers$$);
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_add(t, 1) FROM numbers$$, '22018');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_add(i, v) FROM numbers$$, '22018');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_add(t, 1.5) FROM numbers$$, '22018');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_add(d, t) FROM numbers$$, '22018');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_div(digits, 0) FROM numbers$$, '22012');

-- --- CAST and CONVERT -----------------------------------------------------------------------

DO $$
BEGIN
    PERFORM pg_temp.expect('CAST(''12'' AS INT)', brelo.sqlserver_cast_int('12', 0, 0, 0), 12);
    PERFORM pg_temp.expect('CAST('' -12 '' AS INT)', brelo.sqlserver_cast_int(' -12 ', 0, 0, 0), -12);
    PERFORM pg_temp.expect('CAST(3.7 AS INT)', brelo.sqlserver_cast_int(3.7, 0, 0, 0), 3);
    PERFORM pg_temp.expect('CAST(-3.7 AS INT)', brelo.sqlserver_cast_int(-3.7, 0, 0, 0), -3);
    PERFORM pg_temp.expect('CAST(3.7e0 AS INT)', brelo.sqlserver_cast_int(3.7::double precision, 0, 0, 0), 3);
    PERFORM pg_temp.expect('CAST(bigint AS INT)', brelo.sqlserver_cast_int(5::bigint, 0, 0, 0), 5);
    PERFORM pg_temp.expect_type('CAST AS INT type', pg_typeof(brelo.sqlserver_cast_int('1', 0, 0, 0)), 'integer');
    PERFORM pg_temp.expect('CAST(''9000000000'' AS BIGINT)', brelo.sqlserver_cast_bigint('9000000000', 0, 0, 0), 9000000000);
    PERFORM pg_temp.expect('CAST(255 AS TINYINT)', brelo.sqlserver_cast_tinyint(255, 0, 0, 0), 255::smallint);
    PERFORM pg_temp.expect('CAST(-32768 AS SMALLINT)', brelo.sqlserver_cast_smallint(-32768, 0, 0, 0), (-32768)::smallint);
    PERFORM pg_temp.expect('CAST(5 AS BIT)', brelo.sqlserver_cast_bit(5, 0, 0, 0), 1);
    PERFORM pg_temp.expect('CAST(''0'' AS BIT)', brelo.sqlserver_cast_bit('0', 0, 0, 0), 0);
    PERFORM pg_temp.expect('CAST(true AS BIT)', brelo.sqlserver_cast_bit(true, 0, 0, 0), 1);
    PERFORM pg_temp.expect('CAST(''abc'' AS INT) try', brelo.sqlserver_cast_int('abc', 0, 0, 1), NULL::integer);
    PERFORM pg_temp.expect('CAST(300 AS TINYINT) try', brelo.sqlserver_cast_tinyint(300, 0, 0, 1), NULL::smallint);
    PERFORM pg_temp.expect('CAST(NULL AS INT)', brelo.sqlserver_cast_int(NULL, 0, 0, 0), NULL::integer);
    PERFORM pg_temp.expect('CAST(''1e3'' AS FLOAT)', brelo.sqlserver_cast_float('1e3', 0, 0, 0), 1000::double precision);
    PERFORM pg_temp.expect('CAST(''.5'' AS FLOAT)', brelo.sqlserver_cast_float('.5', 0, 0, 0), 0.5::double precision);
    PERFORM pg_temp.expect('CAST(2.5 AS FLOAT)', brelo.sqlserver_cast_float(2.5, 0, 0, 0), 2.5::double precision);
    PERFORM pg_temp.expect('CAST(''0.1'' AS REAL)', brelo.sqlserver_cast_real('0.1', 0, 0, 0), 0.1::real);
    PERFORM pg_temp.expect('CAST(''NaN'' AS FLOAT) try', brelo.sqlserver_cast_float('NaN', 0, 0, 1), NULL::double precision);
    PERFORM pg_temp.expect('CAST(''1e400'' AS FLOAT) try', brelo.sqlserver_cast_float('1e400', 0, 0, 1), NULL::double precision);
    PERFORM pg_temp.expect('CAST(''2.345'' AS DECIMAL(18,2))', brelo.sqlserver_cast_decimal('2.345', 18, 2, 0), 2.35);
    PERFORM pg_temp.expect('CAST(-2.345 AS NUMERIC(18,2))', brelo.sqlserver_cast_numeric(-2.345, 18, 2, 0), -2.35);
    PERFORM pg_temp.expect('CAST(2.5e0 AS DECIMAL(18,0))', brelo.sqlserver_cast_decimal(2.5::double precision, 18, 0, 0), 3::numeric);
    PERFORM pg_temp.expect('CAST(12345.6 AS DECIMAL(5,2)) try', brelo.sqlserver_cast_decimal(12345.6, 5, 2, 1), NULL::numeric);
    PERFORM pg_temp.expect('CAST(999.994 AS DECIMAL(5,2))', brelo.sqlserver_cast_decimal(999.994, 5, 2, 0), 999.99);
    PERFORM pg_temp.expect('CAST(1.23456 AS MONEY)', brelo.sqlserver_cast_money(1.23456, 0, 0, 0), 1.2346);
    PERFORM pg_temp.expect('CAST(N''Kühlhaus'' AS NVARCHAR(4))', brelo.sqlserver_cast_nvarchar('Kühlhaus', 4, 0, 0), 'Kühl'::text);
    PERFORM pg_temp.expect('CAST(N''Kühlhaus'' AS NVARCHAR(MAX))', brelo.sqlserver_cast_nvarchar('Kühlhaus', -1, 0, 0), 'Kühlhaus'::text);
    PERFORM pg_temp.expect('CAST(12 AS NVARCHAR(10)) + ''x''',
        brelo.sqlserver_add(brelo.sqlserver_cast_nvarchar(12, 10, 0, 0), 'x'), '12x'::text);
    PERFORM pg_temp.expect('CAST(long text AS NVARCHAR)', brelo.sqlserver_cast_nvarchar(repeat('x', 40), 0, 0, 0), repeat('x', 30));
    PERFORM pg_temp.expect('CAST(''ab'' AS NCHAR(4))', brelo.sqlserver_cast_nchar('ab', 4, 0, 0), 'ab  '::text);
    PERFORM pg_temp.expect('CAST(''abcdef'' AS CHAR(3))', brelo.sqlserver_cast_char('abcdef', 3, 0, 0), 'abc'::text);
    PERFORM pg_temp.expect('CAST(''ab'' AS VARCHAR(4))', brelo.sqlserver_cast_varchar('ab', 4, 0, 0), 'ab'::text);
    PERFORM pg_temp.expect('CAST(3.70 AS NVARCHAR)', brelo.sqlserver_cast_nvarchar(3.70, 0, 0, 0), '3.70'::text);
    PERFORM pg_temp.expect('CAST(1234567e0 AS NVARCHAR)', brelo.sqlserver_cast_nvarchar(1234567::double precision, 0, 0, 0), '1.23457e+006'::text);
    PERFORM pg_temp.expect('CAST(0.000012345e0 AS NVARCHAR)', brelo.sqlserver_cast_nvarchar(0.000012345::double precision, 0, 0, 0), '1.2345e-005'::text);
    PERFORM pg_temp.expect('CAST(123456e0 AS NVARCHAR)', brelo.sqlserver_cast_nvarchar(123456::double precision, 0, 0, 0), '123456'::text);
    PERFORM pg_temp.expect('CAST(-0.5e0 AS NVARCHAR)', brelo.sqlserver_cast_nvarchar(-0.5::double precision, 0, 0, 0), '-0.5'::text);
    PERFORM pg_temp.expect('CAST(0e0 AS NVARCHAR)', brelo.sqlserver_cast_nvarchar(0::double precision, 0, 0, 0), '0'::text);
    PERFORM pg_temp.expect('CAST(date-time AS NVARCHAR)',
        brelo.sqlserver_cast_nvarchar('2026-12-14 09:00:01'::timestamp, 0, 0, 0), '2026-12-14 09:00:01'::text);
    PERFORM pg_temp.expect('CAST(date-time with ms AS NVARCHAR)',
        brelo.sqlserver_cast_nvarchar('2026-12-14 09:00:01.25'::timestamp, 0, 0, 0), '2026-12-14 09:00:01.250'::text);
    PERFORM pg_temp.expect('CAST(12345678 AS NVARCHAR(5)) try', brelo.sqlserver_cast_nvarchar(12345678, 5, 0, 1), NULL::text);
    PERFORM pg_temp.expect('CAST(NULL AS NVARCHAR)', brelo.sqlserver_cast_nvarchar(NULL, 0, 0, 0), NULL::text);
    PERFORM pg_temp.expect('CAST(int column AS NVARCHAR)', (SELECT brelo.sqlserver_cast_nvarchar(i, 0, 0, 0) FROM numbers), '7'::text);
    PERFORM pg_temp.expect('CAST(text column AS INT) try', (SELECT brelo.sqlserver_cast_int(t, 0, 0, 1) FROM numbers), NULL::integer);
    PERFORM pg_temp.expect('CAST(float column AS INT)', (SELECT brelo.sqlserver_cast_int(d, 0, 0, 0) FROM numbers), 1);
END
$$;
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_cast_int('abc', 0, 0, 0)$$, '22018');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_cast_int('1.5', 0, 0, 0)$$, '22018');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_cast_int(2147483648, 0, 0, 0)$$, '22003');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_cast_int(1e30::double precision, 0, 0, 0)$$, '22003');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_cast_tinyint(-1, 0, 0, 0)$$, '22003');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_cast_bit('yes', 0, 0, 0)$$, '22018');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_cast_int('2026-12-14'::timestamp, 0, 0, 0)$$, '22018');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_cast_float('abc', 0, 0, 0)$$, '22018');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_cast_float('Infinity', 0, 0, 0)$$, '22018');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_cast_decimal(12345.6, 5, 2, 0)$$, '22003');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_cast_decimal('1,5', 18, 2, 0)$$, '22018');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_cast_money(1e20, 0, 0, 0)$$, '22003');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_cast_nvarchar(12345678, 5, 0, 0)$$, '22003');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_cast_nvarchar(1234567::double precision, 5, 0, 0)$$, '22003');

-- --- numbers --------------------------------------------------------------------------------

DO $$
BEGIN
    PERFORM pg_temp.expect('ABS(-4)', brelo.abs(-4), 4);
    PERFORM pg_temp.expect('ABS(-2.5)', brelo.abs(-2.5), 2.5);
    PERFORM pg_temp.expect('ABS(-2.5e0)', brelo.abs(-2.5::double precision), 2.5::double precision);
    PERFORM pg_temp.expect('ABS(''-4'')', brelo.abs('-4'), 4::double precision);
    PERFORM pg_temp.expect('ABS(NULL)', brelo.abs(NULL), NULL::double precision);
    PERFORM pg_temp.expect_type('ABS(int) type', pg_typeof(brelo.abs(-4)), 'integer');
    PERFORM pg_temp.expect_type('ABS(smallint) type', pg_typeof(brelo.abs(-4::smallint)), 'smallint');
    PERFORM pg_temp.expect('SIGN(-3)', brelo.sign(-3), -1);
    PERFORM pg_temp.expect('SIGN(0)', brelo.sign(0), 0);
    PERFORM pg_temp.expect('SIGN(2.5)', brelo.sign(2.5), 1::numeric);
    PERFORM pg_temp.expect('SIGN(''-0.5'')', brelo.sign('-0.5'), -1::double precision);
    PERFORM pg_temp.expect_type('SIGN(int) type', pg_typeof(brelo.sign(-3)), 'integer');
    PERFORM pg_temp.expect('ROUND(2.567, 2)', brelo.round(2.567, 2), 2.57);
    PERFORM pg_temp.expect('ROUND(2.5, 0)', brelo.round(2.5, 0), 3::numeric);
    PERFORM pg_temp.expect('ROUND(-2.5, 0)', brelo.round(-2.5, 0), -3::numeric);
    PERFORM pg_temp.expect('ROUND(2.5e0, 0)', brelo.round(2.5::double precision, 0), 3::double precision);
    PERFORM pg_temp.expect('ROUND(-2.5e0, 0)', brelo.round(-2.5::double precision, 0), -3::double precision);
    PERFORM pg_temp.expect('ROUND(125, -1)', brelo.round(125, -1), 130);
    PERFORM pg_temp.expect('ROUND(-125, -1)', brelo.round(-125, -1), -130);
    PERFORM pg_temp.expect('ROUND(124, -1)', brelo.round(124, -1), 120);
    PERFORM pg_temp.expect('ROUND(7, 2)', brelo.round(7, 2), 7);
    PERFORM pg_temp.expect_type('ROUND(int) type', pg_typeof(brelo.round(7, 2)), 'integer');
    PERFORM pg_temp.expect('ROUND(2.567, 2, 1)', brelo.round(2.567, 2, 1), 2.56);
    PERFORM pg_temp.expect('ROUND(-2.567, 2, 1)', brelo.round(-2.567, 2, 1), -2.56);
    PERFORM pg_temp.expect('ROUND(''2.5'', 0)', brelo.round('2.5', 0), 3::double precision);
    PERFORM pg_temp.expect('ROUND(NULL, 1)', brelo.round(NULL::numeric, 1), NULL::numeric);
    PERFORM pg_temp.expect('ROUND(1.5, NULL)', brelo.round(1.5, NULL), NULL::numeric);
END
$$;
SELECT pg_temp.expect_error($$SELECT brelo.abs('abc')$$, '22018');
SELECT pg_temp.expect_error($$SELECT brelo.sign('abc')$$, '22018');
SELECT pg_temp.expect_error($$SELECT brelo.abs(-2147483648)$$, '22003');
SELECT pg_temp.expect_error($$SELECT brelo.round(2147483647, -1)$$, '22003');
SELECT pg_temp.expect_error($$SELECT brelo.round(1.5, 16)$$, '22023');
SELECT pg_temp.expect_error($$SELECT brelo.round(i, s - 30) FROM numbers$$, '22023');

-- AVG keeps its values' type: whole numbers truncated toward zero.
DO $$
BEGIN
    PERFORM pg_temp.expect('AVG(1, 2)', (SELECT brelo.avg(x) FROM (VALUES (1), (2)) AS v(x)), 1);
    PERFORM pg_temp.expect_type('AVG(int) type', (SELECT pg_typeof(brelo.avg(x)) FROM (VALUES (1), (2)) AS v(x)), 'integer');
    PERFORM pg_temp.expect('AVG(-1, -2)', (SELECT brelo.avg(x) FROM (VALUES (-1), (-2)) AS v(x)), -1);
    PERFORM pg_temp.expect('AVG(1, 2, NULL)', (SELECT brelo.avg(x) FROM (VALUES (1), (2), (NULL)) AS v(x)), 1);
    PERFORM pg_temp.expect('AVG(smallint)', (SELECT brelo.avg(x::smallint) FROM (VALUES (3), (4)) AS v(x)), 3);
    PERFORM pg_temp.expect('AVG(bigint)', (SELECT brelo.avg(x::bigint) FROM (VALUES (9000000000), (9000000003)) AS v(x)), 9000000001::bigint);
    PERFORM pg_temp.expect('AVG(float)', (SELECT brelo.avg(x::double precision) FROM (VALUES (1), (2)) AS v(x)), 1.5::double precision);
    PERFORM pg_temp.expect('AVG(real)', (SELECT brelo.avg(x::real) FROM (VALUES (1), (2)) AS v(x)), 1.5::double precision);
    PERFORM pg_temp.expect('AVG(numeric)', (SELECT brelo.avg(x) FROM (VALUES (1.0), (2.0)) AS v(x)), 1.5);
    PERFORM pg_temp.expect('AVG of nothing', (SELECT brelo.avg(x) FROM (VALUES (1)) AS v(x) WHERE x > 1), NULL::integer);
    PERFORM pg_temp.expect('AVG of NULLs only', (SELECT brelo.avg(x) FROM (VALUES (NULL::integer)) AS v(x)), NULL::integer);
    PERFORM pg_temp.expect('AVG of NULL texts', (SELECT brelo.avg(x) FROM (VALUES (NULL::text)) AS v(x)), NULL::bigint);
END
$$;
SELECT pg_temp.expect_error($$SELECT brelo.avg(t) FROM numbers$$, '22018');
SELECT pg_temp.expect_error($$SELECT brelo.avg(x) FROM (VALUES (9223372036854775807), (1)) AS v(x)$$, '22003');

-- --- texts ----------------------------------------------------------------------------------

DO $$
BEGIN
    PERFORM pg_temp.expect('UPPER(N''kühl-01'')', brelo.upper('kühl-01'), 'KÜHL-01');
    PERFORM pg_temp.expect('LOWER(N''ÄÖÜ'')', brelo.lower('ÄÖÜ'), 'äöü');
    PERFORM pg_temp.expect('UPPER(N''straße'')', brelo.upper('straße'), 'STRAßE');
    PERFORM pg_temp.expect('UPPER ligature', brelo.upper('ﬀx'), 'ﬀX');
    PERFORM pg_temp.expect('UPPER iota subscript', brelo.upper('ᾳ'), 'ᾼ');
    PERFORM pg_temp.expect('LOWER final sigma', brelo.lower('ΟΔΟΣ'), 'οδοσ');
    PERFORM pg_temp.expect('LOWER dotted I', brelo.lower('İx'), 'ix');
    PERFORM pg_temp.expect('UPPER(NULL)', brelo.upper(NULL), NULL::text);
    PERFORM pg_temp.expect('LOWER(NULL)', brelo.lower(NULL), NULL::text);
    PERFORM pg_temp.expect('LTRIM(RTRIM(''  x  ''))', brelo.ltrim(brelo.rtrim('  x  ')), 'x');
    PERFORM pg_temp.expect('RTRIM keeps tabs', brelo.rtrim(E'x\t '), E'x\t');
    PERFORM pg_temp.expect('TRIM', brelo.trim('  x y  '), 'x y');
    PERFORM pg_temp.expect('LTRIM(x, chars)', brelo.ltrim('xxa', 'x'), 'a');
    PERFORM pg_temp.expect('LEN(N''A-100 '')', brelo.len('A-100 '), 5);
    PERFORM pg_temp.expect('LEN(N'''')', brelo.len(''), 0);
    PERFORM pg_temp.expect('LEN(''   '')', brelo.len('   '), 0);
    PERFORM pg_temp.expect('LEN('' a'')', brelo.len(' a'), 2);
    PERFORM pg_temp.expect('LEN(NULL)', brelo.len(NULL), NULL::integer);
    PERFORM pg_temp.expect('LEN(N''Kühl'')', brelo.len('Kühl'), 4);
    PERFORM pg_temp.expect('LEN(emoji)', brelo.len('😀a'), 3);
    PERFORM pg_temp.expect('DATALENGTH(N''A-100 '')', brelo.datalength('A-100 '), 12);
    PERFORM pg_temp.expect('DATALENGTH(emoji)', brelo.datalength('😀'), 4);
    PERFORM pg_temp.expect('DATALENGTH(5)', brelo.datalength(5), 4);
    PERFORM pg_temp.expect('DATALENGTH(2.5e0)', brelo.datalength(2.5::double precision), 8);
    PERFORM pg_temp.expect('DATALENGTH(NULL)', brelo.datalength(NULL), NULL::integer);
    PERFORM pg_temp.expect('LEFT(N''Kühl-01'', 4)', brelo.sqlserver_left('Kühl-01', 4), 'Kühl');
    PERFORM pg_temp.expect('LEFT(''abc'', 10)', brelo.sqlserver_left('abc', 10), 'abc');
    PERFORM pg_temp.expect('LEFT(''abc'', 0)', brelo.sqlserver_left('abc', 0), '');
    PERFORM pg_temp.expect('LEFT(NULL, 1)', brelo.sqlserver_left(NULL, 1), NULL::text);
    PERFORM pg_temp.expect('LEFT(''a'', NULL)', brelo.sqlserver_left('a', NULL), NULL::text);
    PERFORM pg_temp.expect('RIGHT(''R01'', 2)', brelo.sqlserver_right('R01', 2), '01');
    PERFORM pg_temp.expect('RIGHT(''R01'', 5)', brelo.sqlserver_right('R01', 5), 'R01');
    PERFORM pg_temp.expect('SUBSTRING(''abcdef'', 2, 3)', brelo.substring('abcdef', 2, 3), 'bcd');
    PERFORM pg_temp.expect('SUBSTRING(''abcdef'', 0, 3)', brelo.substring('abcdef', 0, 3), 'ab');
    PERFORM pg_temp.expect('SUBSTRING(''abcdef'', -1, 3)', brelo.substring('abcdef', -1, 3), 'a');
    PERFORM pg_temp.expect('SUBSTRING(''abc'', 5, 2)', brelo.substring('abc', 5, 2), '');
    PERFORM pg_temp.expect('SUBSTRING(N''Kühl'', 2, 2)', brelo.substring('Kühl', 2, 2), 'üh');
    PERFORM pg_temp.expect('SUBSTRING(NULL)', brelo.substring(NULL, 1, 1), NULL::text);
    PERFORM pg_temp.expect('CHARINDEX(N''HL'', N''Kühl-01'')', brelo.charindex('HL', 'Kühl-01'), 3::bigint);
    PERFORM pg_temp.expect('CHARINDEX(N''Ü'', N''kühl'')', brelo.charindex('Ü', 'kühl'), 2::bigint);
    PERFORM pg_temp.expect('CHARINDEX(''u'', N''kühl'')', brelo.charindex('u', 'kühl'), 0::bigint);
    PERFORM pg_temp.expect('CHARINDEX(''x'', ''abc'')', brelo.charindex('x', 'abc'), 0::bigint);
    PERFORM pg_temp.expect('CHARINDEX('''', ''abc'')', brelo.charindex('', 'abc'), 0::bigint);
    PERFORM pg_temp.expect('CHARINDEX(''b'', ''abcb'', 3)', brelo.charindex('b', 'abcb', 3), 4::bigint);
    PERFORM pg_temp.expect('CHARINDEX(''B'', ''abcb'', 0)', brelo.charindex('B', 'abcb', 0), 2::bigint);
    PERFORM pg_temp.expect('CHARINDEX(''b'', ''abc'', 9)', brelo.charindex('b', 'abc', 9), 0::bigint);
    PERFORM pg_temp.expect('CHARINDEX(NULL, ''a'')', brelo.charindex(NULL, 'a'), NULL::bigint);
    PERFORM pg_temp.expect('CHARINDEX(''a'', ''a'', NULL)', brelo.charindex('a', 'a', NULL), NULL::bigint);
    PERFORM pg_temp.expect('REPLACE(''aBc'', ''b'', ''x'')', brelo.replace('aBc', 'b', 'x'), 'axc');
    PERFORM pg_temp.expect('REPLACE umlauts', brelo.replace('ÄäA', 'ä', 'o'), 'ooA');
    PERFORM pg_temp.expect('REPLACE empty needle', brelo.replace('abc', '', 'x'), 'abc');
    PERFORM pg_temp.expect('REPLACE overlapping', brelo.replace('aaa', 'aa', 'b'), 'ba');
    PERFORM pg_temp.expect('REPLACE by nothing', brelo.replace('a-b-c', '-', ''), 'abc');
    PERFORM pg_temp.expect('REPLACE keeps specials', brelo.replace('a.b', '.', '\&$1'), 'a\&$1b');
    PERFORM pg_temp.expect('REPLACE(NULL)', brelo.replace(NULL, 'a', 'b'), NULL::text);
    PERFORM pg_temp.expect('REPLACE(x, NULL)', brelo.replace('a', NULL, 'b'), NULL::text);
    PERFORM pg_temp.expect('REVERSE', brelo.reverse('Kühl'), 'lhüK');
    PERFORM pg_temp.expect('REPLICATE', brelo.replicate('ab', 3), 'ababab');
    PERFORM pg_temp.expect('REPLICATE 0', brelo.replicate('ab', 0), '');
    PERFORM pg_temp.expect('REPLICATE -1', brelo.replicate('ab', -1), NULL::text);
    PERFORM pg_temp.expect('SPACE(3)', brelo.space(3), '   ');
    PERFORM pg_temp.expect('UNICODE(N''Ä'')', brelo.unicode('Ä'), 196);
    PERFORM pg_temp.expect('UNICODE(emoji)', brelo.unicode('😀'), 128512);
    PERFORM pg_temp.expect('UNICODE('''')', brelo.unicode(''), NULL::integer);
    PERFORM pg_temp.expect('CHAR(196)', brelo.char(196), 'Ä');
    PERFORM pg_temp.expect('CHAR(65)', brelo.char(65), 'A');
    PERFORM pg_temp.expect('CHAR(0)', brelo.char(0), NULL::text);
    PERFORM pg_temp.expect('CHAR(-1)', brelo.char(-1), NULL::text);
    PERFORM pg_temp.expect('CHAR(55296)', brelo.char(55296), NULL::text);
    PERFORM pg_temp.expect('CHAR(NULL)', brelo.char(NULL), NULL::text);
END
$$;
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_left('abc', -1)$$, '22023');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_right('abc', -1)$$, '22023');
SELECT pg_temp.expect_error($$SELECT brelo.substring('abc', 1, -1)$$, '22023');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_left(t, i - 10) FROM numbers$$, '22023');
SELECT pg_temp.expect_error($$SELECT brelo.replicate('x', 40000)$$, '22001');

-- --- dates ----------------------------------------------------------------------------------

CREATE TEMPORARY TABLE bewegungen (datum_uhrzeit timestamp);
INSERT INTO bewegungen SELECT '2026-12-14 09:00:00'::timestamp + make_interval(secs => s)
    FROM generate_series(1, 7) AS s;
DO $$
BEGIN
    PERFORM pg_temp.expect('YEAR(DATEADD(day, 1, ''2026-12-31''))',
        brelo.year(brelo.sqlserver_dateadd('day', 1, '2026-12-31')), 2027);
    PERFORM pg_temp.expect('DATEDIFF(day, ''2026-12-30'', ''2027-01-02'')',
        brelo.sqlserver_datediff('day', '2026-12-30', '2027-01-02'), 3::bigint);
    PERFORM pg_temp.expect('MONTH(''2026-12-14'')', brelo.month('2026-12-14'), 12);
    PERFORM pg_temp.expect('DAY(''20261214'')', brelo.day('20261214'), 14);
    PERFORM pg_temp.expect('YEAR(date-time)', brelo.year('2026-12-14 09:00:00'::timestamp), 2026);
    PERFORM pg_temp.expect('DAY(date)', brelo.day('2026-12-14'::date), 14);
    PERFORM pg_temp.expect('YEAR(NULL)', brelo.year(NULL), NULL::integer);
    PERFORM pg_temp.expect('DATEADD(second, 3, ...) against a column',
        (SELECT count(*) FROM bewegungen
          WHERE datum_uhrzeit < brelo.sqlserver_dateadd('second', 3, '2026-12-14 09:00:01')), 3::bigint);
    PERFORM pg_temp.expect('DATEADD(month, 1, Jan 31)',
        brelo.sqlserver_dateadd('month', 1, '2026-01-31'), '2026-02-28'::timestamp);
    PERFORM pg_temp.expect('DATEADD(year, 1, Feb 29)',
        brelo.sqlserver_dateadd('year', 1, '2024-02-29'), '2025-02-28'::timestamp);
    PERFORM pg_temp.expect('DATEADD(quarter, -1, ...)',
        brelo.sqlserver_dateadd('quarter', -1, '2026-05-31 10:00'), '2026-02-28 10:00'::timestamp);
    PERFORM pg_temp.expect('DATEADD(week, 2, ...)',
        brelo.sqlserver_dateadd('week', 2, '2026-12-20'), '2027-01-03'::timestamp);
    PERFORM pg_temp.expect('DATEADD(hour, -10, ...)',
        brelo.sqlserver_dateadd('hour', -10, '2026-12-14 09:00'), '2026-12-13 23:00'::timestamp);
    PERFORM pg_temp.expect('DATEADD(minute, 90, ...)',
        brelo.sqlserver_dateadd('minute', 90, '2026-12-14T09:00'), '2026-12-14 10:30'::timestamp);
    PERFORM pg_temp.expect('DATEADD(millisecond, 1500, ...)',
        brelo.sqlserver_dateadd('millisecond', 1500, '2026-12-14 09:00:00.250'), '2026-12-14 09:00:01.75'::timestamp);
    PERFORM pg_temp.expect('DATEADD(day, 2.7, ...)',
        brelo.sqlserver_dateadd('day', 2.7, '2026-12-14'), '2026-12-16'::timestamp);
    PERFORM pg_temp.expect('DATEADD(day, 1, date-time)',
        brelo.sqlserver_dateadd('day', 1, '2026-12-31 23:00'::timestamp), '2027-01-01 23:00'::timestamp);
    PERFORM pg_temp.expect('DATEADD(day, NULL, ...)', brelo.sqlserver_dateadd('day', NULL, '2026-12-14'), NULL::timestamp);
    PERFORM pg_temp.expect('DATEADD(day, 1, NULL)', brelo.sqlserver_dateadd('day', 1, NULL), NULL::timestamp);
    PERFORM pg_temp.expect('DATEDIFF(year)', brelo.sqlserver_datediff('year', '2026-12-31 23:59', '2027-01-01'), 1::bigint);
    PERFORM pg_temp.expect('DATEDIFF(quarter)', brelo.sqlserver_datediff('quarter', '2026-03-31', '2026-04-01'), 1::bigint);
    PERFORM pg_temp.expect('DATEDIFF(month)', brelo.sqlserver_datediff('month', '2026-01-31', '2026-02-01'), 1::bigint);
    PERFORM pg_temp.expect('DATEDIFF(month) backwards', brelo.sqlserver_datediff('month', '2027-02-01', '2026-01-31'), -13::bigint);
    PERFORM pg_temp.expect('DATEDIFF(dayofyear)', brelo.sqlserver_datediff('dayofyear', '2026-12-14 23:59', '2026-12-15 00:01'), 1::bigint);
    PERFORM pg_temp.expect('DATEDIFF(hour)', brelo.sqlserver_datediff('hour', '2026-12-14 09:59', '2026-12-14 10:00'), 1::bigint);
    PERFORM pg_temp.expect('DATEDIFF(minute)', brelo.sqlserver_datediff('minute', '2026-12-14 09:00:59', '2026-12-14 09:01:00'), 1::bigint);
    PERFORM pg_temp.expect('DATEDIFF(second)', brelo.sqlserver_datediff('second', '2026-12-14 09:00:00.900', '2026-12-14 09:00:01.100'), 1::bigint);
    PERFORM pg_temp.expect('DATEDIFF(millisecond)', brelo.sqlserver_datediff('millisecond', '2026-12-14 09:00:00.900', '2026-12-14 09:00:01.100'), 200::bigint);
    PERFORM pg_temp.expect('DATEDIFF(hour) before 1970', brelo.sqlserver_datediff('hour', '1960-01-01 00:30', '1960-01-01 01:10'), 1::bigint);
    PERFORM pg_temp.expect('DATEDIFF(day, column, literal)',
        (SELECT max(brelo.sqlserver_datediff('day', datum_uhrzeit, '2026-12-24')) FROM bewegungen), 10::bigint);
    PERFORM pg_temp.expect('DATEDIFF(NULL)', brelo.sqlserver_datediff('day', NULL, '2026-12-24'), NULL::bigint);
    PERFORM pg_temp.expect('DATEPART(year)', brelo.sqlserver_datepart('year', '2026-05-01'), 2026);
    PERFORM pg_temp.expect('DATEPART(quarter)', brelo.sqlserver_datepart('quarter', '2026-05-01'), 2);
    PERFORM pg_temp.expect('DATEPART(month)', brelo.sqlserver_datepart('month', '2026-05-01'), 5);
    PERFORM pg_temp.expect('DATEPART(dayofyear)', brelo.sqlserver_datepart('dayofyear', '2026-02-01'), 32);
    PERFORM pg_temp.expect('DATEPART(day)', brelo.sqlserver_datepart('day', '2026-02-01'), 1);
    PERFORM pg_temp.expect('DATEPART(hour)', brelo.sqlserver_datepart('hour', '2026-12-14 09:08:07.123'), 9);
    PERFORM pg_temp.expect('DATEPART(minute)', brelo.sqlserver_datepart('minute', '2026-12-14 09:08:07.123'), 8);
    PERFORM pg_temp.expect('DATEPART(second)', brelo.sqlserver_datepart('second', '2026-12-14 09:08:07.123'), 7);
    PERFORM pg_temp.expect('DATEPART(millisecond)', brelo.sqlserver_datepart('millisecond', '2026-12-14 09:08:07.123'), 123);
    PERFORM pg_temp.expect('DATEPART(millisecond, .5)', brelo.sqlserver_datepart('millisecond', '2026-12-14 09:08:07.5'), 500);
    PERFORM pg_temp.expect('DATEPART(second, date-time)', brelo.sqlserver_datepart('second', '2026-12-14 09:08:07'::timestamp), 7);
    PERFORM pg_temp.expect('DATEPART(NULL)', brelo.sqlserver_datepart('day', NULL), NULL::integer);
    PERFORM pg_temp.expect_type('GETDATE type', pg_typeof(brelo.getdate()), 'timestamp without time zone');
    PERFORM pg_temp.expect('GETDATE to the millisecond', brelo.getdate() = date_trunc('milliseconds', brelo.getdate()), true);
    PERFORM pg_temp.expect('GETDATE is now',
        abs(extract(epoch FROM brelo.getdate() - clock_timestamp()::timestamp)) < 60, true);
END
$$;
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_datepart('week', '2026-12-14')$$, '22023');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_datepart('weekday', '2026-12-14'::timestamp)$$, '22023');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_datediff('week', '2026-12-14', '2026-12-24')$$, '22023');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_dateadd('fortnight', 1, '2026-12-14')$$, '22023');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_datepart(p, '2026-12-14') FROM (VALUES ('day'), ('week')) AS v(p)$$, '22023');
SELECT pg_temp.expect_error($$SELECT brelo.year('2026-13-01')$$, '22007');
SELECT pg_temp.expect_error($$SELECT brelo.year('2026-02-29')$$, '22007');
SELECT pg_temp.expect_error($$SELECT brelo.year('1700-01-01')$$, '22007');
SELECT pg_temp.expect_error($$SELECT brelo.year('abc')$$, '22007');
SELECT pg_temp.expect_error($$SELECT brelo.month('14.12.2026')$$, '22007');
SELECT pg_temp.expect_error($$SELECT brelo.day('2026-12-14 24:00')$$, '22007');
SELECT pg_temp.expect_error($$SELECT brelo.sqlserver_dateadd('day', 1, '2026-12-14 09:00:')$$, '22007');

-- --- declarations ---------------------------------------------------------------------------

DO $$
DECLARE
    wrong text;
BEGIN
    SELECT string_agg(p.oid::regprocedure::text, ', ') INTO wrong
      FROM pg_proc AS p
     WHERE p.pronamespace = 'brelo'::regnamespace
       -- The warehouse tables' own functions (their triggers, the readers of the tables) and
       -- pg_trgm's, which create-database puts in brelo too, are not functions of statements.
       AND p.prorettype <> 'trigger'::regtype
       AND p.proname NOT IN ('article_heading', 'require_stock')
       AND NOT EXISTS (SELECT FROM pg_depend d
                        WHERE d.classid = 'pg_proc'::regclass AND d.objid = p.oid
                          AND d.deptype = 'e')
       AND (p.proparallel <> 's'
            OR p.provolatile <> CASE WHEN p.proname = 'getdate' THEN 's' ELSE 'i' END
            OR p.prosecdef);
    IF wrong IS NOT NULL THEN
        RAISE EXCEPTION 'check "volatility and parallel safety" failed for: %', wrong;
    END IF;
END
$$;

-- --- a role with nothing but USAGE on brelo and EXECUTE -------------------------------------

DO $$
BEGIN
    IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'brelo_functions_check') THEN
        REVOKE ALL ON ALL FUNCTIONS IN SCHEMA brelo FROM brelo_functions_check;
        REVOKE ALL ON SCHEMA brelo FROM brelo_functions_check;
        DROP ROLE brelo_functions_check;
    END IF;
END
$$;
CREATE ROLE brelo_functions_check NOLOGIN;
GRANT brelo_functions_check TO CURRENT_USER;
GRANT USAGE ON SCHEMA brelo TO brelo_functions_check;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA brelo TO brelo_functions_check;
SET ROLE brelo_functions_check;
DO $$
DECLARE
    failed boolean := false;
BEGIN
    IF NOT (brelo.textkey('Straße ') = brelo.textkey('STRASSE')
            AND brelo.sqlserver_like('Ärger', '[a-c]%')
            AND brelo.sqlserver_like('C_5%', 'C!_5!%', '!')
            AND brelo.sqlserver_add('5', 1) = 6
            AND brelo.sqlserver_add('A', 'B') = 'AB'
            AND brelo.sqlserver_mod(5.5::double precision, 2) = 1.5
            AND brelo.sqlserver_cast_int(3.7, 0, 0, 0) = 3
            AND brelo.sqlserver_cast_nvarchar(1234567::double precision, 0, 0, 0) = '1.23457e+006'
            AND brelo.sqlserver_cast_decimal('2.345', 18, 2, 0) = 2.35
            AND brelo.abs('-4') = 4 AND brelo.round(2.567, 2) = 2.57
            AND brelo.upper('straße') = 'STRAßE' AND brelo.lower('ΟΔΟΣ') = 'οδοσ'
            AND brelo.len('A-100 ') = 5 AND brelo.datalength('A-100 ') = 12
            AND brelo.charindex('HL', 'Kühl-01') = 3 AND brelo.replace('aBc', 'b', 'x') = 'axc'
            AND brelo.year(brelo.sqlserver_dateadd('day', 1, '2026-12-31')) = 2027
            AND brelo.sqlserver_datediff('day', '2026-12-30', '2027-01-02') = 3
            AND brelo.sqlserver_datepart('quarter', '2026-05-01') = 2
            AND brelo.getdate() IS NOT NULL
            AND (SELECT brelo.avg(x) FROM (VALUES (1), (2)) AS v(x)) = 1
            AND (SELECT brelo.avg(x) FROM (VALUES (1.0), (2.0)) AS v(x)) = 1.5) THEN
        RAISE EXCEPTION 'check "restricted role" failed: a wrong answer';
    END IF;
    BEGIN
        PERFORM brelo.sqlserver_cast_int('abc', 0, 0, 0);
    EXCEPTION WHEN SQLSTATE '22018' THEN
        failed := true;
    END;
    IF NOT failed THEN
        RAISE EXCEPTION 'check "restricted role" failed: no conversion error';
    END IF;
END
$$;
RESET ROLE;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA brelo FROM brelo_functions_check;
REVOKE ALL ON SCHEMA brelo FROM brelo_functions_check;
DROP ROLE brelo_functions_check;

\o
\echo all checks passed
