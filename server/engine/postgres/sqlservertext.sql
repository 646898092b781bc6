-- Functions the PostgreSQL translation of the client's statements calls, in schema brelo.
-- They answer as a default SQL Server does (collation Latin1_General_CI_AS: case-insensitive,
-- accent-sensitive, "ß" equal to "ss", trailing blanks ignored by comparisons but counted by
-- LIKE), the same answers the SQLite functions of this server give.
--
-- The schema's functions are four files by family, joined in this order into the one script
-- the server carries as text (CMakeLists.txt): this one (the schema, the helpers every family
-- uses, the text keys and LIKE), sqlservernumbers.sql (arithmetic, CAST and CONVERT, number
-- functions), sqlserverstrings.sql (text functions) and sqlserverdates.sql (date functions).
-- A file may use what the files before it create.
--
-- The server runs this script as the database owner whenever it creates or upgrades a
-- database; it may run any number of times. Plain SQL and PL/pgSQL only; it needs the ICU
-- collation "und-x-icu", a UTF-8 database and standard_conforming_strings on (the default),
-- nothing else. Send it whole (one simple query, e.g. PQexec): the bodies are dollar-quoted
-- and hold semicolons, and one simple query runs as one transaction.
--
-- brelo.textkey is used in expression indexes and follows ICU's and PostgreSQL's Unicode
-- tables: after an upgrade of either, such indexes need a REINDEX.
--
-- Conventions:
-- * Errors SQL Server raises for bad data (a text that is no number, division by zero,
--   overflow, a bad date, a bad LIKE pattern) carry a SQLSTATE of class 22.
-- * Bodies the planner should inline (keys, LIKE, small text functions) are LANGUAGE sql with
--   schema-qualified names and no SET clause; the larger PL/pgSQL functions pin search_path.
-- * Functions that raise from inside a CASE pass the offending value to sqlserver_raise, so
--   the planner can only fold the raise when the CASE itself is decided at planning time.

CREATE SCHEMA IF NOT EXISTS brelo;

-- --- helpers -------------------------------------------------------------------------------

-- Raises `message` with `sqlstate`; returns the type of `cause` so it fits into any CASE.
CREATE OR REPLACE FUNCTION brelo.sqlserver_raise(sqlstate text, message text, cause anyelement)
RETURNS anyelement
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    RAISE EXCEPTION USING ERRCODE = sqlstate, MESSAGE = message;
END
$$;

-- A text for an error message: quoted, cut after 40 characters.
CREATE OR REPLACE FUNCTION brelo.sqlserver_quoted(value text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN '''' || CASE WHEN pg_catalog.char_length(value) > 40
                    THEN pg_catalog.left(value, 40) || '...'
                    ELSE COALESCE(value, '') END || '''';

-- True for the types SQL Server would call character data.
CREATE OR REPLACE FUNCTION brelo.sqlserver_is_text_type(type regtype)
RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN type IN ('text'::regtype, 'character varying'::regtype, 'character'::regtype,
                'name'::regtype, 'unknown'::regtype);

-- A text as SQL Server reads it as a whole number: blanks or tabs around, a sign, digits.
-- NULL when it does not read as one.
CREATE OR REPLACE FUNCTION brelo.sqlserver_parse_integer(value text)
RETURNS numeric
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE WHEN value ~ '^[ \t]*[+-]?[0-9]+[ \t]*$'
            THEN pg_catalog.btrim(value, E' \t')::numeric END;

-- A text as SQL Server reads it as a number with a point or an exponent; NULL when it does not
-- read as one (no NaN, no infinity).
CREATE OR REPLACE FUNCTION brelo.sqlserver_parse_decimal(value text)
RETURNS numeric
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE WHEN value ~ '^[ \t]*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?0*[0-9]{1,3})?[ \t]*$'
            THEN pg_catalog.btrim(value, E' \t')::numeric END;

-- --- text keys ------------------------------------------------------------------------------

-- The key under which SQL Server's collation sees a text: equal keys exactly for texts the
-- collation calls equal. Trailing blanks go, compatibility forms fold (NFKC: full-width
-- letters, ligatures), then full Unicode lower case; "ß" (and "ẞ", lower-cased to it) becomes
-- "ss" and the final sigma the plain one. Accents and hyphens stay. Used in expression
-- indexes; ordered by with COLLATE "und-x-icu".
CREATE OR REPLACE FUNCTION brelo.textkey(value text)
RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN pg_catalog.replace(
    pg_catalog.translate(
        pg_catalog.lower(pg_catalog.normalize(pg_catalog.rtrim(value, ' '), 'NFKC')
                         COLLATE pg_catalog."und-x-icu"),
        'ς', 'σ'),
    'ß', 'ss');

-- Lower case for comparing character by character (LIKE, CHARINDEX, REPLACE): one character
-- stays one character, so positions keep their meaning. "İ" is lower-cased alone (its full
-- lower case has two characters), the final sigma becomes the plain one; "ẞ" becomes "ß".
CREATE OR REPLACE FUNCTION brelo.sqlserver_fold(value text)
RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN pg_catalog.translate(
    pg_catalog.lower(pg_catalog.translate(value, 'İ', 'i') COLLATE pg_catalog."und-x-icu"),
    'ς', 'σ');

-- --- LIKE -----------------------------------------------------------------------------------

-- One character as a regular expression atom that stands for itself.
CREATE OR REPLACE FUNCTION brelo.sqlserver_regex_char(c text)
RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN CASE
    WHEN c ~ '^[a-z0-9]$' THEN c
    WHEN pg_catalog.ascii(c) > 65535
        THEN '\U' || pg_catalog.lpad(pg_catalog.to_hex(pg_catalog.ascii(c)), 8, '0')
    ELSE '\u' || pg_catalog.lpad(pg_catalog.to_hex(pg_catalog.ascii(c)), 4, '0')
END;

-- Converts a SQL Server LIKE pattern into an anchored regular expression over texts folded by
-- sqlserver_fold: % any text, _ one character, [abc] [a-c] [^...] one character of (not of) a
-- set, an unclosed [ matches nothing, the escape character makes the next one plain (also
-- inside a set); a pattern ending in its escape character is an error.
--
-- Ranges: SQL Server compares a range's ends by the collation, so [a-c] also takes "á", "ä",
-- "B". Here a range takes every character of U+0020..U+052F and U+1E00..U+1EFF (Latin, Greek,
-- Cyrillic) that the ICU root collation places between its ends, compared in lower case; for
-- other characters (CJK, symbols above U+052F) it falls back to the code point range between
-- the ends. Compatibility forms (full-width letters, ligatures) count as different characters,
-- where SQL Server may call them equal to their plain forms.
CREATE OR REPLACE FUNCTION brelo.sqlserver_like_convert(pattern text, escape text, escaped boolean)
RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    p text[] := CASE WHEN pattern = '' THEN '{}' ELSE regexp_split_to_array(pattern, '') END;
    n integer := coalesce(array_length(p, 1), 0);
    result text := '^';
    i integer := 1;
    k integer;
    c text;
    item text;
    negated boolean;
    closed boolean;
    first boolean;
    members text;
    ranged text;
    lastPercent boolean := false;
BEGIN
    IF escaped AND char_length(escape) <> 1 THEN
        RAISE EXCEPTION USING ERRCODE = '22019',
            MESSAGE = 'the ESCAPE of LIKE must be one character';
    END IF;
    WHILE i <= n LOOP
        c := p[i];
        IF escaped AND c = escape THEN
            IF i = n THEN
                RAISE EXCEPTION USING ERRCODE = '22025',
                    MESSAGE = 'the LIKE pattern ends with its escape character';
            END IF;
            i := i + 1;
            result := result || brelo.sqlserver_regex_char(brelo.sqlserver_fold(p[i]));
            lastPercent := false;
        ELSIF c = '%' THEN
            IF NOT lastPercent THEN
                result := result || '.*';
            END IF;
            lastPercent := true;
        ELSIF c = '_' THEN
            result := result || '.';
            lastPercent := false;
        ELSIF c = '[' THEN
            k := i + 1;
            negated := false;
            IF k <= n AND p[k] = '^' THEN
                negated := true;
                k := k + 1;
            END IF;
            closed := false;
            first := true;
            members := '';
            WHILE k <= n LOOP
                item := p[k];
                IF item = ']' AND NOT first THEN
                    closed := true;
                    EXIT;
                END IF;
                first := false;
                IF escaped AND item = escape AND k + 1 <= n THEN
                    k := k + 1;
                    item := p[k];
                ELSIF k + 2 <= n AND p[k + 1] = '-' AND p[k + 2] <> ']' THEN
                    SELECT string_agg(DISTINCT brelo.sqlserver_regex_char(f), '')
                      INTO ranged
                      FROM (SELECT brelo.sqlserver_fold(chr(g)) AS f
                              FROM (SELECT generate_series(32, 1327)
                                    UNION ALL SELECT generate_series(7680, 7935)) AS s(g)) AS t
                     WHERE f COLLATE "und-x-icu"
                           BETWEEN brelo.sqlserver_fold(item) AND brelo.sqlserver_fold(p[k + 2]);
                    members := members || coalesce(ranged, '');
                    IF greatest(ascii(item), ascii(p[k + 2])) > 1327
                       AND ascii(brelo.sqlserver_fold(item)) <= ascii(brelo.sqlserver_fold(p[k + 2])) THEN
                        members := members || brelo.sqlserver_regex_char(brelo.sqlserver_fold(item))
                                   || '-' || brelo.sqlserver_regex_char(brelo.sqlserver_fold(p[k + 2]));
                    END IF;
                    k := k + 3;
                    CONTINUE;
                END IF;
                members := members || brelo.sqlserver_regex_char(brelo.sqlserver_fold(item));
                k := k + 1;
            END LOOP;
            IF NOT closed THEN
                -- An unclosed [ matches nothing: an expression that can match no text.
                RETURN '$.';
            END IF;
            IF members = '' THEN
                IF NOT negated THEN
                    RETURN '$.';
                END IF;
                result := result || '.';
            ELSE
                result := result || '[' || CASE WHEN negated THEN '^' ELSE '' END || members || ']';
            END IF;
            lastPercent := false;
            i := k;
        ELSE
            result := result || brelo.sqlserver_regex_char(brelo.sqlserver_fold(c));
            lastPercent := false;
        END IF;
        i := i + 1;
    END LOOP;
    RETURN result || '$';
END
$$;

-- The pattern conversions proper: immutable functions of the pattern (and escape) alone, so the
-- planner folds them once per statement when the pattern is a constant or a parameter of a
-- custom plan (PQexecParams, or EXECUTE while the plan cache keeps custom plans). In a generic
-- plan they would run once per row (about 15 microseconds each); their cost, roughly that,
-- makes the plan cache keep custom plans for statements that filter rows by a pattern.
--
-- A pattern without [ (what a search while typing sends) is converted by one expression, which
-- the planner folds in a fraction of the PL/pgSQL loop's time: folded as a whole, runs of % made
-- one, ASCII punctuation other than % and _ made plain with a backslash, % and _ turned into
-- .* and . (folding the whole pattern gives what folding it character by character gives, as
-- the root locale's only case mapping that looks at neighbours is the final sigma).
CREATE OR REPLACE FUNCTION brelo.sqlserver_like_regex(pattern text)
RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE COST 1000
RETURN CASE
    WHEN pg_catalog.strpos(pattern, '[') = 0 THEN
        '^' || pg_catalog.replace(pg_catalog.replace(
                   pg_catalog.regexp_replace(
                       pg_catalog.regexp_replace(brelo.sqlserver_fold(pattern), '%+', '%', 'g'),
                       '([!-$&-/:-@\[-^`{-~])', '\\\1', 'g'),
                   '%', '.*'), '_', '.') || '$'
    ELSE brelo.sqlserver_like_convert(pattern, NULL, false)
END;

CREATE OR REPLACE FUNCTION brelo.sqlserver_like_regex(pattern text, escape text)
RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE COST 1000
RETURN brelo.sqlserver_like_convert(pattern, escape, true);

-- value LIKE pattern [ESCAPE escape] as SQL Server answers it: case-insensitive,
-- accent-sensitive, trailing blanks count on both sides.
CREATE OR REPLACE FUNCTION brelo.sqlserver_like(value text, pattern text)
RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN brelo.sqlserver_fold(value) OPERATOR(pg_catalog.~) brelo.sqlserver_like_regex(pattern);

CREATE OR REPLACE FUNCTION brelo.sqlserver_like(value text, pattern text, escape text)
RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN brelo.sqlserver_fold(value) OPERATOR(pg_catalog.~) brelo.sqlserver_like_regex(pattern, escape);

-- value LIKE pattern for a pattern of ASCII letters and digits, % and _ alone, which the server
-- checks before it calls this (a search for an article number's digits): PostgreSQL's own LIKE
-- over the folded texts answers it as the regular expression does (_ and . take one character,
-- % and .* any text, the rest stands for itself), and such letters fold to their lower case
-- alone. The trigram index finds its trigrams from the LIKE in a good deal less time than from
-- the regular expression (about 0.1 ms less per search). Not for other patterns: from a LIKE
-- whose letters and digits are cut by - or a blank, pg_trgm also takes the trigrams at each cut
-- (" 19" of "%kü-199%"), which nearly every article number holds, and the search reads them all.
CREATE OR REPLACE FUNCTION brelo.sqlserver_like_plain(value text, pattern text)
RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN brelo.sqlserver_fold(value) OPERATOR(pg_catalog.~~)
       pg_catalog.translate(pattern, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz');
