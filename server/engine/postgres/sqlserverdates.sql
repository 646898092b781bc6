-- Schema brelo, after sqlserverstrings.sql (the contract and the conventions: the opening
-- comment of sqlservertext.sql): SQL Server's date functions, and CAST and CONVERT to and from
-- a date and time.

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
