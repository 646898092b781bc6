-- Functions the PostgreSQL translation of the client's statements calls, in schema brelo.
-- They answer as a default SQL Server does (collation Latin1_General_CI_AS: case-insensitive,
-- accent-sensitive, "ß" equal to "ss", trailing blanks ignored by comparisons but counted by
-- LIKE), the same answers the SQLite functions of this server give.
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

-- --- arithmetic -----------------------------------------------------------------------------

-- + - * / % with SQL Server's rules. PostgreSQL resolves both operands to one type first: an
-- untyped literal takes the other operand's type ('5' + 1 reads '5' as an integer and fails for
-- 'A' with class 22), two texts stay texts. Integer division truncates; division by zero is
-- 22012, overflow 22003. It runs once per row, so it has no SET clause; its operators are
-- pg_catalog's, which PostgreSQL searches first unless search_path names it later.
CREATE OR REPLACE FUNCTION brelo.sqlserver_arithmetic(op text, a anycompatible, b anycompatible)
RETURNS anycompatible
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE
AS $$
DECLARE
    type regtype := pg_catalog.pg_typeof(a);
BEGIN
    IF type IN ('text'::regtype, 'character varying'::regtype, 'character'::regtype,
                'name'::regtype) THEN
        IF op = '+' THEN
            RETURN a::text OPERATOR(pg_catalog.||) b::text;
        END IF;
        RAISE EXCEPTION USING ERRCODE = '22018',
            MESSAGE = 'the operator ' || op || ' is not defined for two texts';
    END IF;
    CASE op
        WHEN '+' THEN RETURN a + b;
        WHEN '-' THEN RETURN a - b;
        WHEN '*' THEN RETURN a * b;
        WHEN '/' THEN RETURN a / b;
        ELSE
            IF type IN ('double precision'::regtype, 'real'::regtype) THEN
                IF b = 0 THEN
                    RAISE EXCEPTION USING ERRCODE = '22012', MESSAGE = 'divide by zero';
                END IF;
                RETURN a - b * pg_catalog.trunc((a / b)::double precision);
            END IF;
            RETURN a % b;
    END CASE;
END
$$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_add(a anycompatible, b anycompatible)
RETURNS anycompatible
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_arithmetic('+', a, b) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_sub(a anycompatible, b anycompatible)
RETURNS anycompatible
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_arithmetic('-', a, b) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_mul(a anycompatible, b anycompatible)
RETURNS anycompatible
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_arithmetic('*', a, b) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_div(a anycompatible, b anycompatible)
RETURNS anycompatible
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_arithmetic('/', a, b) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_mod(a anycompatible, b anycompatible)
RETURNS anycompatible
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_arithmetic('%', a, b) $$;

-- --- CAST and CONVERT -----------------------------------------------------------------------

-- sqlserver_cast_<type>(value, length, scale, try): CAST/CONVERT to SQL Server's type <type>;
-- length -1 is MAX, 0 is none given; try = 1 (TRY_CAST, TRY_CONVERT) gives NULL instead of a
-- conversion error. The value may be an untyped literal, a text, a number, a truth value or a
-- date and time (anycompatible, not anyelement: an untyped literal then reads as a text).

-- To a whole number between low and high: numbers truncate, texts must read as whole numbers.
CREATE OR REPLACE FUNCTION brelo.sqlserver_to_whole(value anycompatible, type_name text, low bigint,
                                                    high bigint, try integer)
RETURNS bigint
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    type regtype := pg_typeof(value);
    number numeric;
BEGIN
    IF value IS NULL THEN
        RETURN NULL;
    END IF;
    IF type IN ('smallint'::regtype, 'integer'::regtype, 'bigint'::regtype, 'numeric'::regtype) THEN
        number := trunc(value::numeric);
    ELSIF type IN ('double precision'::regtype, 'real'::regtype) THEN
        IF NOT abs(value::double precision) < 9.2e18 THEN
            IF try = 1 THEN RETURN NULL; END IF;
            RAISE EXCEPTION USING ERRCODE = '22003',
                MESSAGE = 'arithmetic overflow converting a float to ' || type_name;
        END IF;
        number := trunc(value::double precision)::numeric;
    ELSIF type = 'boolean'::regtype THEN
        number := CASE WHEN value::boolean THEN 1 ELSE 0 END;
    ELSIF brelo.sqlserver_is_text_type(type) THEN
        number := brelo.sqlserver_parse_integer(value::text);
        IF number IS NULL THEN
            IF try = 1 THEN RETURN NULL; END IF;
            RAISE EXCEPTION USING ERRCODE = '22018',
                MESSAGE = 'conversion failed when converting the text '
                          || brelo.sqlserver_quoted(value::text) || ' to ' || type_name;
        END IF;
    ELSE
        IF try = 1 THEN RETURN NULL; END IF;
        RAISE EXCEPTION USING ERRCODE = '22018',
            MESSAGE = 'a value of type ' || type::text || ' cannot be converted to ' || type_name;
    END IF;
    IF type_name = 'BIT' THEN
        RETURN CASE WHEN number <> 0 THEN 1 ELSE 0 END;
    END IF;
    IF number < low OR number > high THEN
        IF try = 1 THEN RETURN NULL; END IF;
        RAISE EXCEPTION USING ERRCODE = '22003',
            MESSAGE = 'arithmetic overflow converting to ' || type_name;
    END IF;
    RETURN number::bigint;
END
$$;

-- To an exact number: rounded (half away from zero) to `scale` digits, at most `length` digits
-- in all; MONEY keeps four digits.
CREATE OR REPLACE FUNCTION brelo.sqlserver_to_decimal(value anycompatible, type_name text,
                                                      length integer, scale integer, try integer)
RETURNS numeric
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    type regtype := pg_typeof(value);
    number numeric;
BEGIN
    IF value IS NULL THEN
        RETURN NULL;
    END IF;
    IF type IN ('smallint'::regtype, 'integer'::regtype, 'bigint'::regtype, 'numeric'::regtype,
                'double precision'::regtype, 'real'::regtype) THEN
        IF value::numeric IN ('NaN'::numeric, 'Infinity'::numeric, '-Infinity'::numeric) THEN
            IF try = 1 THEN RETURN NULL; END IF;
            RAISE EXCEPTION USING ERRCODE = '22003',
                MESSAGE = 'arithmetic overflow converting to ' || type_name;
        END IF;
        number := value::numeric;
    ELSIF type = 'boolean'::regtype THEN
        number := CASE WHEN value::boolean THEN 1 ELSE 0 END;
    ELSIF brelo.sqlserver_is_text_type(type) THEN
        number := brelo.sqlserver_parse_decimal(value::text);
        IF number IS NULL THEN
            IF try = 1 THEN RETURN NULL; END IF;
            RAISE EXCEPTION USING ERRCODE = '22018',
                MESSAGE = 'conversion failed when converting the text '
                          || brelo.sqlserver_quoted(value::text) || ' to ' || type_name;
        END IF;
    ELSE
        IF try = 1 THEN RETURN NULL; END IF;
        RAISE EXCEPTION USING ERRCODE = '22018',
            MESSAGE = 'a value of type ' || type::text || ' cannot be converted to ' || type_name;
    END IF;
    IF type_name = 'MONEY' THEN
        number := round(number, 4);
        IF abs(number) > 922337203685477.5807 THEN
            IF try = 1 THEN RETURN NULL; END IF;
            RAISE EXCEPTION USING ERRCODE = '22003',
                MESSAGE = 'arithmetic overflow converting to MONEY';
        END IF;
        RETURN number;
    END IF;
    number := round(number, scale);
    IF length > 0 AND abs(number) >= power(10::numeric, length - scale) THEN
        IF try = 1 THEN RETURN NULL; END IF;
        RAISE EXCEPTION USING ERRCODE = '22003',
            MESSAGE = 'arithmetic overflow converting to ' || type_name || '(' || length || ','
                      || scale || ')';
    END IF;
    RETURN number;
END
$$;

-- To a floating point number; texts must read as numbers.
CREATE OR REPLACE FUNCTION brelo.sqlserver_to_float(value anycompatible, type_name text, try integer)
RETURNS double precision
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    type regtype := pg_typeof(value);
    number numeric;
BEGIN
    IF value IS NULL THEN
        RETURN NULL;
    END IF;
    IF type IN ('smallint'::regtype, 'integer'::regtype, 'bigint'::regtype, 'numeric'::regtype,
                'double precision'::regtype, 'real'::regtype) THEN
        RETURN value::double precision;
    ELSIF type = 'boolean'::regtype THEN
        RETURN CASE WHEN value::boolean THEN 1 ELSE 0 END;
    ELSIF brelo.sqlserver_is_text_type(type) THEN
        number := brelo.sqlserver_parse_decimal(value::text);
        IF number IS NOT NULL AND abs(number) < 1e308 THEN
            RETURN number::double precision;
        END IF;
        IF try = 1 THEN RETURN NULL; END IF;
        RAISE EXCEPTION USING ERRCODE = '22018',
            MESSAGE = 'conversion failed when converting the text '
                      || brelo.sqlserver_quoted(value::text) || ' to ' || type_name;
    END IF;
    IF try = 1 THEN RETURN NULL; END IF;
    RAISE EXCEPTION USING ERRCODE = '22018',
        MESSAGE = 'a value of type ' || type::text || ' cannot be converted to ' || type_name;
END
$$;

-- A float as SQL Server writes it as text: at most six significant digits, the exponent form
-- (three-digit exponent) below 1e-4 and from 1e6.
CREATE OR REPLACE FUNCTION brelo.sqlserver_float_text(value double precision)
RETURNS text
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    exponent integer;
    mantissa numeric;
    text text;
BEGIN
    IF value = 0 THEN
        RETURN '0';
    END IF;
    IF value::text IN ('NaN', 'Infinity', '-Infinity') THEN
        RETURN value::text;
    END IF;
    exponent := floor(log(abs(value)::numeric));
    mantissa := round(value::numeric / power(10::numeric, exponent), 5);
    IF abs(mantissa) >= 10 THEN
        exponent := exponent + 1;
        mantissa := round(value::numeric / power(10::numeric, exponent), 5);
    END IF;
    IF exponent < -4 OR exponent >= 6 THEN
        text := rtrim(rtrim(mantissa::text, '0'), '.');
        RETURN text || 'e' || CASE WHEN exponent < 0 THEN '-' ELSE '+' END
               || lpad(abs(exponent)::text, 3, '0');
    END IF;
    text := round(value::numeric, 5 - exponent)::text;
    IF position('.' IN text) > 0 THEN
        text := rtrim(rtrim(text, '0'), '.');
    END IF;
    RETURN text;
END
$$;

-- To a text of at most `length` characters (none given: 30; MAX: no limit). A longer text is
-- cut; a number that does not fit is an overflow. NCHAR and CHAR pad with blanks.
CREATE OR REPLACE FUNCTION brelo.sqlserver_to_text(value anycompatible, type_name text,
                                                   length integer, try integer)
RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    type regtype := pg_typeof(value);
    result text;
    number boolean := true;
    limit_ integer;
BEGIN
    IF value IS NULL THEN
        RETURN NULL;
    END IF;
    IF type IN ('smallint'::regtype, 'integer'::regtype, 'bigint'::regtype, 'numeric'::regtype) THEN
        result := value::text;
    ELSIF type IN ('double precision'::regtype, 'real'::regtype) THEN
        result := brelo.sqlserver_float_text(value::double precision);
    ELSIF type = 'boolean'::regtype THEN
        result := CASE WHEN value::boolean THEN '1' ELSE '0' END;
    ELSIF type = 'timestamp without time zone'::regtype THEN
        result := to_char(value::timestamp, 'YYYY-MM-DD HH24:MI:SS')
                  || CASE WHEN extract(microseconds FROM value::timestamp)::bigint % 1000000 >= 1000
                          THEN to_char(value::timestamp, '.MS') ELSE '' END;
        number := false;
    ELSIF type = 'date'::regtype THEN
        result := to_char(value::date, 'YYYY-MM-DD');
        number := false;
    ELSE
        result := value::text;
        number := false;
    END IF;
    limit_ := CASE WHEN length > 0 THEN length WHEN length = 0 THEN 30 ELSE char_length(result) END;
    IF char_length(result) > limit_ THEN
        IF number THEN
            IF try = 1 THEN RETURN NULL; END IF;
            RAISE EXCEPTION USING ERRCODE = '22003',
                MESSAGE = 'arithmetic overflow converting a number to ' || type_name || '('
                          || limit_ || ')';
        END IF;
        result := left(result, limit_);
    END IF;
    IF type_name IN ('NCHAR', 'CHAR') AND char_length(result) < limit_ THEN
        result := result || repeat(' ', limit_ - char_length(result));
    END IF;
    RETURN result;
END
$$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_int(value anycompatible, length integer, scale integer, try integer)
RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_whole(value, 'INT', -2147483648, 2147483647, try)::integer $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_bigint(value anycompatible, length integer, scale integer, try integer)
RETURNS bigint LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_whole(value, 'BIGINT', -9223372036854775808, 9223372036854775807, try) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_smallint(value anycompatible, length integer, scale integer, try integer)
RETURNS smallint LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_whole(value, 'SMALLINT', -32768, 32767, try)::smallint $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_tinyint(value anycompatible, length integer, scale integer, try integer)
RETURNS smallint LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_whole(value, 'TINYINT', 0, 255, try)::smallint $$;

-- BIT gives 1 for any other number than 0, as an integer (it takes part in arithmetic).
CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_bit(value anycompatible, length integer, scale integer, try integer)
RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_whole(value, 'BIT', 0, 1, try)::integer $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_float(value anycompatible, length integer, scale integer, try integer)
RETURNS double precision LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_float(value, 'FLOAT', try) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_real(value anycompatible, length integer, scale integer, try integer)
RETURNS real LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_float(value, 'REAL', try)::real $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_decimal(value anycompatible, length integer, scale integer, try integer)
RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_decimal(value, 'DECIMAL', length, scale, try) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_numeric(value anycompatible, length integer, scale integer, try integer)
RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_decimal(value, 'NUMERIC', length, scale, try) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_money(value anycompatible, length integer, scale integer, try integer)
RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_decimal(value, 'MONEY', length, scale, try) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_nvarchar(value anycompatible, length integer, scale integer, try integer)
RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_text(value, 'NVARCHAR', length, try) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_varchar(value anycompatible, length integer, scale integer, try integer)
RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_text(value, 'VARCHAR', length, try) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_nchar(value anycompatible, length integer, scale integer, try integer)
RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_text(value, 'NCHAR', length, try) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_char(value anycompatible, length integer, scale integer, try integer)
RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_text(value, 'CHAR', length, try) $$;

-- A text that meets a number in arithmetic reads as that number's type (SQL Server's type
-- precedence): a text column plus 1 adds when the text reads as a whole number and fails with
-- class 22 when not. These overloads take texts that are no untyped literals; PostgreSQL still
-- picks the polymorphic version above for two literals, two numbers or two texts.
CREATE OR REPLACE FUNCTION brelo.sqlserver_text_decimal(value text)
RETURNS numeric
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE WHEN value IS NOT NULL THEN
    COALESCE(brelo.sqlserver_parse_decimal(value),
             brelo.sqlserver_raise('22018', 'conversion failed when converting the text '
                                   || brelo.sqlserver_quoted(value) || ' to FLOAT', value)::numeric)
END;

DO $$
DECLARE
    op record;
    number record;
BEGIN
    FOR op IN SELECT * FROM (VALUES ('add', '+'), ('sub', '-'), ('mul', '*'), ('div', '/'),
                                    ('mod', '%')) AS t(name, symbol) LOOP
        FOR number IN SELECT * FROM (VALUES
            ('integer', 'brelo.sqlserver_to_whole(%s, ''INT'', -2147483648, 2147483647, 0)::integer'),
            ('bigint', 'brelo.sqlserver_to_whole(%s, ''BIGINT'', -9223372036854775808, 9223372036854775807, 0)'),
            ('numeric', 'brelo.sqlserver_text_decimal(%s)'),
            ('double precision', 'brelo.sqlserver_to_float(%s, ''FLOAT'', 0)')) AS t(type, conversion)
        LOOP
            EXECUTE format('CREATE OR REPLACE FUNCTION brelo.sqlserver_%s(a text, b %s) RETURNS %s '
                           'LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE '
                           'AS $f$ SELECT brelo.sqlserver_arithmetic(%L, %s, b) $f$',
                           op.name, number.type, number.type, op.symbol,
                           format(number.conversion, 'a'));
            EXECUTE format('CREATE OR REPLACE FUNCTION brelo.sqlserver_%s(a %s, b text) RETURNS %s '
                           'LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE '
                           'AS $f$ SELECT brelo.sqlserver_arithmetic(%L, a, %s) $f$',
                           op.name, number.type, number.type, op.symbol,
                           format(number.conversion, 'b'));
        END LOOP;
        EXECUTE format('CREATE OR REPLACE FUNCTION brelo.sqlserver_%s(a text, b text) RETURNS text '
                       'LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE '
                       'AS $f$ SELECT brelo.sqlserver_arithmetic(%L, a, b) $f$',
                       op.name, op.symbol);
    END LOOP;
END
$$;

-- --- numbers --------------------------------------------------------------------------------

-- A text used as a number where SQL Server reads it as a float (ABS, SIGN, ROUND).
CREATE OR REPLACE FUNCTION brelo.sqlserver_text_number(value text)
RETURNS double precision
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN brelo.sqlserver_to_float(value, 'FLOAT', 0);

CREATE OR REPLACE FUNCTION brelo.abs(value smallint) RETURNS smallint
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.abs(value);
CREATE OR REPLACE FUNCTION brelo.abs(value integer) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.abs(value);
CREATE OR REPLACE FUNCTION brelo.abs(value bigint) RETURNS bigint
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.abs(value);
CREATE OR REPLACE FUNCTION brelo.abs(value numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.abs(value);
CREATE OR REPLACE FUNCTION brelo.abs(value double precision) RETURNS double precision
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.abs(value);
CREATE OR REPLACE FUNCTION brelo.abs(value text) RETURNS double precision
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.abs(brelo.sqlserver_text_number(value));

CREATE OR REPLACE FUNCTION brelo.sign(value smallint) RETURNS smallint
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.sign(value::numeric)::smallint;
CREATE OR REPLACE FUNCTION brelo.sign(value integer) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.sign(value::numeric)::integer;
CREATE OR REPLACE FUNCTION brelo.sign(value bigint) RETURNS bigint
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.sign(value::numeric)::bigint;
CREATE OR REPLACE FUNCTION brelo.sign(value numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.sign(value);
CREATE OR REPLACE FUNCTION brelo.sign(value double precision) RETURNS double precision
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.sign(value);
CREATE OR REPLACE FUNCTION brelo.sign(value text) RETURNS double precision
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.sign(brelo.sqlserver_text_number(value));

-- ROUND(value, digits[, function]): halves away from zero, digits may be negative, the value
-- keeps its type; a function other than 0 truncates instead. Digits from -18 to 15.
CREATE OR REPLACE FUNCTION brelo.sqlserver_round(value numeric, digits integer, function integer)
RETURNS numeric
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE
    WHEN digits < -18 OR digits > 15
        THEN brelo.sqlserver_raise('22023', 'ROUND: the number of digits is out of range',
                                   digits)::numeric
    WHEN function <> 0 THEN pg_catalog.trunc(value, digits)
    ELSE pg_catalog.round(value, digits)
END;

CREATE OR REPLACE FUNCTION brelo.round(value smallint, digits integer, function integer DEFAULT 0)
RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN brelo.sqlserver_round(value, digits, function)::integer;
CREATE OR REPLACE FUNCTION brelo.round(value integer, digits integer, function integer DEFAULT 0)
RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN brelo.sqlserver_round(value, digits, function)::integer;
CREATE OR REPLACE FUNCTION brelo.round(value bigint, digits integer, function integer DEFAULT 0)
RETURNS bigint LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN brelo.sqlserver_round(value, digits, function)::bigint;
CREATE OR REPLACE FUNCTION brelo.round(value numeric, digits integer, function integer DEFAULT 0)
RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN brelo.sqlserver_round(value, digits, function);
CREATE OR REPLACE FUNCTION brelo.round(value double precision, digits integer, function integer DEFAULT 0)
RETURNS double precision LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN brelo.sqlserver_round(value::numeric, digits, function)::double precision;
CREATE OR REPLACE FUNCTION brelo.round(value text, digits integer, function integer DEFAULT 0)
RETURNS double precision LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN brelo.sqlserver_round(brelo.sqlserver_text_number(value)::numeric, digits, function)::double precision;

-- AVG keeps the type of its values: over whole numbers a whole number, truncated toward zero;
-- over floats a float; over exact numbers an exact number. Over texts it is an error.
CREATE OR REPLACE FUNCTION brelo.sqlserver_avg_whole(state bigint[])
RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN CASE WHEN state[1] = 0 THEN NULL ELSE (state[2] / state[1])::integer END;

CREATE OR REPLACE FUNCTION brelo.sqlserver_avg_bigint_step(state bigint[], value bigint)
RETURNS bigint[]
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN ARRAY[state[1] + 1, state[2] + value];

CREATE OR REPLACE FUNCTION brelo.sqlserver_avg_bigint(state bigint[])
RETURNS bigint
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN CASE WHEN state[1] = 0 THEN NULL ELSE state[2] / state[1] END;

-- Exact numbers keep their own count and sum: PostgreSQL's numeric AVG keeps an internal state,
-- which only a superuser may give an aggregate.
CREATE OR REPLACE FUNCTION brelo.sqlserver_avg_numeric_step(state numeric[], value numeric)
RETURNS numeric[]
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN ARRAY[state[1] + 1, state[2] + value];

CREATE OR REPLACE FUNCTION brelo.sqlserver_avg_numeric_combine(a numeric[], b numeric[])
RETURNS numeric[]
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN ARRAY[a[1] + b[1], a[2] + b[2]];

CREATE OR REPLACE FUNCTION brelo.sqlserver_avg_numeric(state numeric[])
RETURNS numeric
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN CASE WHEN state[1] = 0 THEN NULL ELSE state[2] / state[1] END;

CREATE OR REPLACE FUNCTION brelo.sqlserver_avg_text_step(state bigint[], value text)
RETURNS bigint[]
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE
AS $$
BEGIN
    RAISE EXCEPTION USING ERRCODE = '22018', MESSAGE = 'AVG needs numbers';
END
$$;

CREATE OR REPLACE AGGREGATE brelo.avg(smallint) (
    SFUNC = pg_catalog.int2_avg_accum, STYPE = bigint[], INITCOND = '{0,0}',
    FINALFUNC = brelo.sqlserver_avg_whole, COMBINEFUNC = pg_catalog.int4_avg_combine,
    PARALLEL = SAFE);
CREATE OR REPLACE AGGREGATE brelo.avg(integer) (
    SFUNC = pg_catalog.int4_avg_accum, STYPE = bigint[], INITCOND = '{0,0}',
    FINALFUNC = brelo.sqlserver_avg_whole, COMBINEFUNC = pg_catalog.int4_avg_combine,
    PARALLEL = SAFE);
CREATE OR REPLACE AGGREGATE brelo.avg(bigint) (
    SFUNC = brelo.sqlserver_avg_bigint_step, STYPE = bigint[], INITCOND = '{0,0}',
    FINALFUNC = brelo.sqlserver_avg_bigint, PARALLEL = SAFE);
CREATE OR REPLACE AGGREGATE brelo.avg(real) (
    SFUNC = pg_catalog.float4_accum, STYPE = double precision[], INITCOND = '{0,0,0}',
    FINALFUNC = pg_catalog.float8_avg, COMBINEFUNC = pg_catalog.float8_combine,
    PARALLEL = SAFE);
CREATE OR REPLACE AGGREGATE brelo.avg(double precision) (
    SFUNC = pg_catalog.float8_accum, STYPE = double precision[], INITCOND = '{0,0,0}',
    FINALFUNC = pg_catalog.float8_avg, COMBINEFUNC = pg_catalog.float8_combine,
    PARALLEL = SAFE);
CREATE OR REPLACE AGGREGATE brelo.avg(numeric) (
    SFUNC = brelo.sqlserver_avg_numeric_step, STYPE = numeric[], INITCOND = '{0,0}',
    FINALFUNC = brelo.sqlserver_avg_numeric, COMBINEFUNC = brelo.sqlserver_avg_numeric_combine,
    PARALLEL = SAFE);
CREATE OR REPLACE AGGREGATE brelo.avg(text) (
    SFUNC = brelo.sqlserver_avg_text_step, STYPE = bigint[], INITCOND = '{0,0}',
    FINALFUNC = brelo.sqlserver_avg_bigint, PARALLEL = SAFE);

-- --- texts ----------------------------------------------------------------------------------

-- UPPER and LOWER map character by character, as SQL Server does: UPPER('straße') keeps the
-- "ß", LOWER of a final capital sigma gives the plain small sigma. Texts without the few
-- characters whose full case mapping differs take ICU's mapping of the whole text.
CREATE OR REPLACE FUNCTION brelo.sqlserver_upper_chars(value text)
RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $$
    SELECT pg_catalog.string_agg(
               CASE WHEN pg_catalog.char_length(pg_catalog.upper(c COLLATE pg_catalog."und-x-icu")) = 1
                        THEN pg_catalog.upper(c COLLATE pg_catalog."und-x-icu")
                    WHEN pg_catalog.char_length(pg_catalog.initcap(c COLLATE pg_catalog."und-x-icu")) = 1
                        THEN pg_catalog.initcap(c COLLATE pg_catalog."und-x-icu")
                    ELSE c END, '' ORDER BY n)
      FROM pg_catalog.regexp_split_to_table(value, '') WITH ORDINALITY AS t(c, n)
$$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_lower_chars(value text)
RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $$
    SELECT pg_catalog.string_agg(pg_catalog.lower(c COLLATE pg_catalog."und-x-icu"), '' ORDER BY n)
      FROM pg_catalog.regexp_split_to_table(pg_catalog.translate(value, 'İ', 'i'), '')
           WITH ORDINALITY AS t(c, n)
$$;

CREATE OR REPLACE FUNCTION brelo.upper(value text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE
    WHEN value OPERATOR(pg_catalog.~) '[\u00df\u0149\u01f0\u0390\u03b0\u0587\u1e96-\u1e9a\u1f50\u1f52\u1f54\u1f56\u1f80-\u1faf\u1fb2-\u1fb4\u1fb6\u1fb7\u1fbc\u1fc2-\u1fc4\u1fc6\u1fc7\u1fcc\u1fd2\u1fd3\u1fd6\u1fd7\u1fe2-\u1fe4\u1fe6\u1fe7\u1ff2-\u1ff4\u1ff6\u1ff7\u1ffc\ufb00-\ufb06\ufb13-\ufb17]'
        THEN brelo.sqlserver_upper_chars(value)
    ELSE pg_catalog.upper(value COLLATE pg_catalog."und-x-icu")
END;

CREATE OR REPLACE FUNCTION brelo.lower(value text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE
    WHEN pg_catalog.strpos(value, 'Σ') > 0 THEN brelo.sqlserver_lower_chars(value)
    ELSE pg_catalog.lower(pg_catalog.translate(value, 'İ', 'i') COLLATE pg_catalog."und-x-icu")
END;

-- LTRIM, RTRIM, TRIM take blanks only (or the characters given).
CREATE OR REPLACE FUNCTION brelo.ltrim(value text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.ltrim(value, ' ');
CREATE OR REPLACE FUNCTION brelo.ltrim(value text, characters text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.ltrim(value, characters);
CREATE OR REPLACE FUNCTION brelo.rtrim(value text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.rtrim(value, ' ');
CREATE OR REPLACE FUNCTION brelo.rtrim(value text, characters text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.rtrim(value, characters);
CREATE OR REPLACE FUNCTION brelo.trim(value text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.btrim(value, ' ');
CREATE OR REPLACE FUNCTION brelo.trim(value text, characters text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.btrim(value, characters);

-- Length in UTF-16 code units, as SQL Server counts NVARCHAR: characters above U+FFFF count
-- twice.
CREATE OR REPLACE FUNCTION brelo.sqlserver_utf16_length(value text)
RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE
    WHEN pg_catalog.octet_length(value) = pg_catalog.char_length(value)
        THEN pg_catalog.char_length(value)
    ELSE pg_catalog.char_length(value)
         + pg_catalog.char_length(pg_catalog.regexp_replace(value, '[^\U00010000-\U0010ffff]+', '', 'g'))
END;

-- LEN: characters without trailing blanks.
CREATE OR REPLACE FUNCTION brelo.len(value text)
RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN brelo.sqlserver_utf16_length(pg_catalog.rtrim(value, ' '));

-- DATALENGTH: bytes as SQL Server stores the value; texts are NVARCHAR (two bytes per UTF-16
-- code unit, trailing blanks included).
CREATE OR REPLACE FUNCTION brelo.datalength(value text) RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE RETURN 2 * brelo.sqlserver_utf16_length(value);
CREATE OR REPLACE FUNCTION brelo.datalength(value smallint) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN 2;
CREATE OR REPLACE FUNCTION brelo.datalength(value integer) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN 4;
CREATE OR REPLACE FUNCTION brelo.datalength(value bigint) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN 8;
CREATE OR REPLACE FUNCTION brelo.datalength(value real) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN 4;
CREATE OR REPLACE FUNCTION brelo.datalength(value double precision) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN 8;
-- DECIMAL(18, s), the precision CAST gives without one, takes nine bytes.
CREATE OR REPLACE FUNCTION brelo.datalength(value numeric) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN 9;
CREATE OR REPLACE FUNCTION brelo.datalength(value boolean) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN 1;
CREATE OR REPLACE FUNCTION brelo.datalength(value timestamp) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN 8;
CREATE OR REPLACE FUNCTION brelo.datalength(value bytea) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.octet_length(value);

-- A count as an integer, values beyond the integer range taken as its ends; NULL stays NULL.
CREATE OR REPLACE FUNCTION brelo.sqlserver_clamp(value bigint)
RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE WHEN value > 2147483647 THEN 2147483647
            WHEN value < -2147483647 THEN -2147483647
            ELSE value END::integer;

-- LEFT and RIGHT (named so because they are keywords): a negative count is an error.
CREATE OR REPLACE FUNCTION brelo.sqlserver_left(value text, count bigint)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE
    WHEN count < 0 THEN brelo.sqlserver_raise('22023', 'invalid length passed to LEFT', count)::text
    ELSE pg_catalog.left(value, brelo.sqlserver_clamp(count))
END;

CREATE OR REPLACE FUNCTION brelo.sqlserver_right(value text, count bigint)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE
    WHEN count < 0 THEN brelo.sqlserver_raise('22023', 'invalid length passed to RIGHT', count)::text
    ELSE pg_catalog.right(value, brelo.sqlserver_clamp(count))
END;

-- SUBSTRING(value, start, length): positions before the first character count but give
-- nothing; a negative length is an error.
CREATE OR REPLACE FUNCTION brelo.substring(value text, start bigint, length bigint)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE
    WHEN length < 0
        THEN brelo.sqlserver_raise('22023', 'invalid length passed to SUBSTRING', length)::text
    ELSE pg_catalog.substr(value, brelo.sqlserver_clamp(start), brelo.sqlserver_clamp(length))
END;

-- CHARINDEX(needle, haystack[, start]): where needle first starts at or after start, compared
-- case-insensitively as the collation does; 0 when nowhere (or needle is empty).
CREATE OR REPLACE FUNCTION brelo.charindex(needle text, haystack text, start bigint)
RETURNS bigint
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $$
    SELECT CASE WHEN pg_catalog.char_length(needle) = 0 OR found = 0 THEN 0
                ELSE found + first - 1 END
      FROM (SELECT GREATEST(brelo.sqlserver_clamp(start), 1) AS first) AS s,
           LATERAL (SELECT pg_catalog.strpos(pg_catalog.substr(brelo.sqlserver_fold(haystack), s.first),
                                              brelo.sqlserver_fold(needle)) AS found) AS f
$$;

CREATE OR REPLACE FUNCTION brelo.charindex(needle text, haystack text)
RETURNS bigint
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN brelo.charindex(needle, haystack, 1);

-- REPLACE(haystack, needle, replacement) finds needle as the collation does: REPLACE('aBc',
-- 'b', 'x') gives 'axc'; the rest of the text keeps its case.
CREATE OR REPLACE FUNCTION brelo.replace(haystack text, needle text, replacement text)
RETURNS text
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    folded text := brelo.sqlserver_fold(haystack);
    wanted text := brelo.sqlserver_fold(needle);
    size integer := char_length(needle);
    result text := '';
    position_ integer := 1;
    found integer;
BEGIN
    IF size = 0 THEN
        RETURN haystack;
    END IF;
    LOOP
        found := strpos(substr(folded, position_), wanted);
        EXIT WHEN found = 0;
        result := result || substr(haystack, position_, found - 1) || replacement;
        position_ := position_ + found - 1 + size;
    END LOOP;
    RETURN result || substr(haystack, position_);
END
$$;

CREATE OR REPLACE FUNCTION brelo.reverse(value text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN pg_catalog.reverse(value);

-- REPLICATE: NULL for a negative count; results beyond 8000 characters' worth are refused.
CREATE OR REPLACE FUNCTION brelo.replicate(value text, count bigint)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE
    WHEN count < 0 THEN NULL
    WHEN pg_catalog.octet_length(value)::bigint * count > 32000
        THEN brelo.sqlserver_raise('22001', 'REPLICATE/SPACE: the result is too long', count)::text
    ELSE pg_catalog.repeat(value, count::integer)
END;

CREATE OR REPLACE FUNCTION brelo.space(count bigint) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE RETURN brelo.replicate(' ', count);

-- UNICODE: the code of the first character; NULL for an empty text.
CREATE OR REPLACE FUNCTION brelo.unicode(value text) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN NULLIF(pg_catalog.ascii(value), 0);

-- CHAR (and NCHAR): the character with a code; NULL for codes that name no character.
CREATE OR REPLACE FUNCTION brelo.char(code bigint)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE
    WHEN code BETWEEN 1 AND 1114111 AND code NOT BETWEEN 55296 AND 57343
        THEN pg_catalog.chr(code::integer)
END;

-- --- dates ----------------------------------------------------------------------------------

-- GETDATE: the local date and time when the statement started, to the millisecond.
CREATE OR REPLACE FUNCTION brelo.getdate()
RETURNS timestamp
LANGUAGE sql STABLE PARALLEL SAFE
RETURN pg_catalog.date_trunc('milliseconds', pg_catalog.statement_timestamp()::timestamp);

-- A text as a date and time: 'YYYY-MM-DD' or 'YYYYMMDD', optionally followed (after a blank or
-- T) by 'HH:MM', ':SS' and '.fff'; years from 1753 as SQL Server's datetime. Anything else is
-- an error (22007).
CREATE OR REPLACE FUNCTION brelo.sqlserver_datetime(value text)
RETURNS timestamp
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    time_part constant text := '(?:[ T]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\.([0-9]*))?)?)?$';
    text_ text := btrim(value, E' \t');
    m text[];
    y integer;
    mo integer;
    d integer;
    h integer;
    mi integer;
    s integer;
    ms integer;
BEGIN
    m := regexp_match(text_, '^([0-9]{4})-([0-9]{2})-([0-9]{2})' || time_part);
    IF m IS NULL THEN
        m := regexp_match(text_, '^([0-9]{4})([0-9]{2})([0-9]{2})' || time_part);
    END IF;
    IF m IS NOT NULL THEN
        y := m[1]::integer;
        mo := m[2]::integer;
        d := m[3]::integer;
        h := coalesce(m[4]::integer, 0);
        mi := coalesce(m[5]::integer, 0);
        s := coalesce(m[6]::integer, 0);
        ms := CASE WHEN coalesce(m[7], '') = '' THEN 0 ELSE rpad(left(m[7], 3), 3, '0')::integer END;
        IF y >= 1753 AND mo BETWEEN 1 AND 12 AND d >= 1
           AND d <= extract(day FROM make_date(y, mo, 1) + interval '1 month' - interval '1 day')
           AND h <= 23 AND mi <= 59 AND s <= 59 THEN
            RETURN make_timestamp(y, mo, d, h, mi, s + ms / 1000.0);
        END IF;
    END IF;
    RAISE EXCEPTION USING ERRCODE = '22007',
        MESSAGE = 'conversion failed when converting ' || brelo.sqlserver_quoted(value)
                  || ' to a date and time';
END
$$;

-- What CAST and CONVERT read as a date and time, in the styles German sites use: 120 and 23 ISO
-- ('YYYY-MM-DD', style 0 also 'YYYYMMDD'), 104 'D.M.YYYY', 103 'D/M/YYYY', each with an
-- optional time ('H:MM[:SS[.fff]]' after a blank or T), and 108 the time alone (on 1900-01-01).
-- Style 0 (CAST) takes any of them. NULL when the text is none of them.
CREATE OR REPLACE FUNCTION brelo.sqlserver_styled_datetime(value text, style integer)
RETURNS timestamp
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    time_part constant text := '(?:[ T]([0-9]{1,2}):([0-9]{2})(?::([0-9]{2})(?:\.([0-9]*))?)?)?$';
    text_ text := btrim(value, E' \t');
    m text[];
    y integer;
    mo integer;
    d integer;
    h integer;
    mi integer;
    s integer;
    ms integer;
BEGIN
    IF style IN (0, 23, 120) THEN
        m := regexp_match(text_, '^([0-9]{4})-([0-9]{2})-([0-9]{2})' || time_part);
        IF m IS NULL AND style = 0 THEN
            m := regexp_match(text_, '^([0-9]{4})([0-9]{2})([0-9]{2})' || time_part);
        END IF;
        IF m IS NOT NULL THEN
            y := m[1]::integer; mo := m[2]::integer; d := m[3]::integer;
        END IF;
    END IF;
    IF m IS NULL AND style IN (0, 104) THEN
        m := regexp_match(text_, '^([0-9]{1,2})\.([0-9]{1,2})\.([0-9]{4})' || time_part);
        IF m IS NOT NULL THEN
            d := m[1]::integer; mo := m[2]::integer; y := m[3]::integer;
        END IF;
    END IF;
    IF m IS NULL AND style IN (0, 103) THEN
        m := regexp_match(text_, '^([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})' || time_part);
        IF m IS NOT NULL THEN
            d := m[1]::integer; mo := m[2]::integer; y := m[3]::integer;
        END IF;
    END IF;
    IF m IS NULL AND style IN (0, 108) THEN
        m := regexp_match(text_, '^()()()([0-9]{1,2}):([0-9]{2})(?::([0-9]{2})(?:\.([0-9]*))?)?$');
        IF m IS NOT NULL THEN
            y := 1900; mo := 1; d := 1;
        END IF;
    END IF;
    IF m IS NULL THEN
        RETURN NULL;
    END IF;
    h := coalesce(m[4]::integer, 0);
    mi := coalesce(m[5]::integer, 0);
    s := coalesce(m[6]::integer, 0);
    ms := CASE WHEN coalesce(m[7], '') = '' THEN 0 ELSE rpad(left(m[7], 3), 3, '0')::integer END;
    IF y >= 1753 AND mo BETWEEN 1 AND 12 AND d >= 1
       AND d <= extract(day FROM make_date(y, mo, 1) + interval '1 month' - interval '1 day')
       AND h <= 23 AND mi <= 59 AND s <= 59 THEN
        RETURN make_timestamp(y, mo, d, h, mi, s + ms / 1000.0);
    END IF;
    RETURN NULL;
END
$$;

-- CAST and CONVERT to DATETIME, DATETIME2 and DATE: a date and time stays itself (DATE loses the
-- time), a text is read in the style; anything else is a conversion error (NULL with try = 1).
CREATE OR REPLACE FUNCTION brelo.sqlserver_to_datetime(value anycompatible, type_name text,
                                                       style integer, try integer)
RETURNS timestamp
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    type regtype := pg_typeof(value);
    result timestamp;
BEGIN
    IF value IS NULL THEN
        RETURN NULL;
    END IF;
    IF type IN ('timestamp without time zone'::regtype, 'date'::regtype) THEN
        result := value::timestamp;
    ELSIF brelo.sqlserver_is_text_type(type) THEN
        result := brelo.sqlserver_styled_datetime(value::text, style);
    END IF;
    IF result IS NULL THEN
        IF try = 1 THEN RETURN NULL; END IF;
        RAISE EXCEPTION USING ERRCODE = '22007',
            MESSAGE = 'conversion failed when converting ' || brelo.sqlserver_quoted(value::text)
                      || ' to a date and time';
    END IF;
    RETURN CASE WHEN type_name = 'DATE' THEN date_trunc('day', result) ELSE result END;
END
$$;

-- CONVERT of a date and time to a text in a style: 104 dd.mm.yyyy, 103 dd/mm/yyyy,
-- 120 yyyy-mm-dd hh:mi:ss, 23 yyyy-mm-dd, 108 hh:mi:ss; cut to the length (none: 30), NCHAR and
-- CHAR padded with blanks.
CREATE OR REPLACE FUNCTION brelo.sqlserver_datetime_text(value timestamp, type_name text,
                                                         length integer, style integer)
RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    result text;
    limit_ integer;
BEGIN
    IF value IS NULL THEN
        RETURN NULL;
    END IF;
    result := to_char(value, CASE style WHEN 104 THEN 'DD.MM.YYYY' WHEN 103 THEN 'DD/MM/YYYY'
                                        WHEN 23 THEN 'YYYY-MM-DD' WHEN 108 THEN 'HH24:MI:SS'
                                        ELSE 'YYYY-MM-DD HH24:MI:SS' END);
    limit_ := CASE WHEN length > 0 THEN length WHEN length = 0 THEN 30 ELSE char_length(result) END;
    result := left(result, limit_);
    IF type_name IN ('NCHAR', 'CHAR') AND char_length(result) < limit_ THEN
        result := result || repeat(' ', limit_ - char_length(result));
    END IF;
    RETURN result;
END
$$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_datetime(value anycompatible, length integer, scale integer, try integer)
RETURNS timestamp LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_datetime(value, 'DATETIME', 0, try) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_datetime2(value anycompatible, length integer, scale integer, try integer)
RETURNS timestamp LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_datetime(value, 'DATETIME2', 0, try) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_cast_date(value anycompatible, length integer, scale integer, try integer)
RETURNS timestamp LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_datetime(value, 'DATE', 0, try) $$;

-- sqlserver_convert_<type>(value, length, style, try): CONVERT with a style, of a text to a date
-- and time or of a date and time to a text.
CREATE OR REPLACE FUNCTION brelo.sqlserver_convert_datetime(value anycompatible, length integer, style integer, try integer)
RETURNS timestamp LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_datetime(value, 'DATETIME', style, try) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_convert_datetime2(value anycompatible, length integer, style integer, try integer)
RETURNS timestamp LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_datetime(value, 'DATETIME2', style, try) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_convert_date(value anycompatible, length integer, style integer, try integer)
RETURNS timestamp LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_to_datetime(value, 'DATE', style, try) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_convert_nvarchar(value timestamp, length integer, style integer, try integer)
RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_datetime_text(value, 'NVARCHAR', length, style) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_convert_varchar(value timestamp, length integer, style integer, try integer)
RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_datetime_text(value, 'VARCHAR', length, style) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_convert_nchar(value timestamp, length integer, style integer, try integer)
RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_datetime_text(value, 'NCHAR', length, style) $$;

CREATE OR REPLACE FUNCTION brelo.sqlserver_convert_char(value timestamp, length integer, style integer, try integer)
RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT brelo.sqlserver_datetime_text(value, 'CHAR', length, style) $$;

-- DATEADD(part, number, date); part is one of year, quarter, month, dayofyear, day, week,
-- weekday, hour, minute, second, millisecond. The number is truncated to a whole one; adding
-- months keeps the day or takes the month's last.
CREATE OR REPLACE FUNCTION brelo.sqlserver_dateadd(part text, number double precision, moment timestamp)
RETURNS timestamp
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE part
    WHEN 'year' THEN moment + pg_catalog.make_interval(months => pg_catalog.trunc(number)::integer * 12)
    WHEN 'quarter' THEN moment + pg_catalog.make_interval(months => pg_catalog.trunc(number)::integer * 3)
    WHEN 'month' THEN moment + pg_catalog.make_interval(months => pg_catalog.trunc(number)::integer)
    WHEN 'dayofyear' THEN moment + pg_catalog.make_interval(days => pg_catalog.trunc(number)::integer)
    WHEN 'day' THEN moment + pg_catalog.make_interval(days => pg_catalog.trunc(number)::integer)
    WHEN 'weekday' THEN moment + pg_catalog.make_interval(days => pg_catalog.trunc(number)::integer)
    WHEN 'week' THEN moment + pg_catalog.make_interval(days => pg_catalog.trunc(number)::integer * 7)
    WHEN 'hour' THEN moment + pg_catalog.make_interval(hours => pg_catalog.trunc(number)::integer)
    WHEN 'minute' THEN moment + pg_catalog.make_interval(mins => pg_catalog.trunc(number)::integer)
    WHEN 'second' THEN moment + pg_catalog.make_interval(secs => pg_catalog.trunc(number))
    WHEN 'millisecond' THEN moment + pg_catalog.make_interval(secs => pg_catalog.trunc(number) / 1000)
    ELSE brelo.sqlserver_raise('22023', 'DATEADD: the date part ' || part || ' is not supported',
                               part)::timestamp
END;

CREATE OR REPLACE FUNCTION brelo.sqlserver_dateadd(part text, number double precision, moment text)
RETURNS timestamp
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN brelo.sqlserver_dateadd(part, number, brelo.sqlserver_datetime(moment));

-- DATEDIFF(part, a, b) counts the part's boundaries crossed from a to b. Week and weekday
-- depend on SQL Server's language settings and are refused.
CREATE OR REPLACE FUNCTION brelo.sqlserver_datediff(part text, a timestamp, b timestamp)
RETURNS bigint
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE part
    WHEN 'year' THEN (EXTRACT(year FROM b) - EXTRACT(year FROM a))::bigint
    WHEN 'quarter' THEN ((EXTRACT(year FROM b) * 4 + EXTRACT(quarter FROM b))
                         - (EXTRACT(year FROM a) * 4 + EXTRACT(quarter FROM a)))::bigint
    WHEN 'month' THEN ((EXTRACT(year FROM b) * 12 + EXTRACT(month FROM b))
                       - (EXTRACT(year FROM a) * 12 + EXTRACT(month FROM a)))::bigint
    WHEN 'dayofyear' THEN (b::date - a::date)::bigint
    WHEN 'day' THEN (b::date - a::date)::bigint
    WHEN 'hour' THEN (pg_catalog.floor(EXTRACT(epoch FROM b) / 3600)
                      - pg_catalog.floor(EXTRACT(epoch FROM a) / 3600))::bigint
    WHEN 'minute' THEN (pg_catalog.floor(EXTRACT(epoch FROM b) / 60)
                        - pg_catalog.floor(EXTRACT(epoch FROM a) / 60))::bigint
    WHEN 'second' THEN (pg_catalog.floor(EXTRACT(epoch FROM b))
                        - pg_catalog.floor(EXTRACT(epoch FROM a)))::bigint
    WHEN 'millisecond' THEN (pg_catalog.floor(EXTRACT(epoch FROM b) * 1000)
                             - pg_catalog.floor(EXTRACT(epoch FROM a) * 1000))::bigint
    ELSE brelo.sqlserver_raise('22023', 'DATEDIFF: the date part ' || part
                               || ' depends on the language settings and is not supported',
                               part)::bigint
END;

CREATE OR REPLACE FUNCTION brelo.sqlserver_datediff(part text, a text, b text)
RETURNS bigint
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN brelo.sqlserver_datediff(part, brelo.sqlserver_datetime(a), brelo.sqlserver_datetime(b));

-- DATEPART(part, date); week and weekday are refused as in DATEDIFF.
CREATE OR REPLACE FUNCTION brelo.sqlserver_datepart(part text, moment timestamp)
RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE part
    WHEN 'year' THEN EXTRACT(year FROM moment)::integer
    WHEN 'quarter' THEN EXTRACT(quarter FROM moment)::integer
    WHEN 'month' THEN EXTRACT(month FROM moment)::integer
    WHEN 'dayofyear' THEN EXTRACT(doy FROM moment)::integer
    WHEN 'day' THEN EXTRACT(day FROM moment)::integer
    WHEN 'hour' THEN EXTRACT(hour FROM moment)::integer
    WHEN 'minute' THEN EXTRACT(minute FROM moment)::integer
    WHEN 'second' THEN pg_catalog.floor(EXTRACT(second FROM moment))::integer
    WHEN 'millisecond' THEN pg_catalog.floor(EXTRACT(milliseconds FROM moment))::integer % 1000
    ELSE brelo.sqlserver_raise('22023', 'DATEPART: the date part ' || part
                               || ' depends on the language settings and is not supported',
                               part)::integer
END;

CREATE OR REPLACE FUNCTION brelo.sqlserver_datepart(part text, moment text)
RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN brelo.sqlserver_datepart(part, brelo.sqlserver_datetime(moment));

CREATE OR REPLACE FUNCTION brelo.year(moment timestamp) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN EXTRACT(year FROM moment)::integer;
CREATE OR REPLACE FUNCTION brelo.year(moment text) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN brelo.year(brelo.sqlserver_datetime(moment));
CREATE OR REPLACE FUNCTION brelo.month(moment timestamp) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN EXTRACT(month FROM moment)::integer;
CREATE OR REPLACE FUNCTION brelo.month(moment text) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN brelo.month(brelo.sqlserver_datetime(moment));
CREATE OR REPLACE FUNCTION brelo.day(moment timestamp) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN EXTRACT(day FROM moment)::integer;
CREATE OR REPLACE FUNCTION brelo.day(moment text) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN brelo.day(brelo.sqlserver_datetime(moment));
