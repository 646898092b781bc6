-- Schema brelo, after sqlservernumbers.sql (the contract and the conventions: the opening
-- comment of sqlservertext.sql): SQL Server's text functions.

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
