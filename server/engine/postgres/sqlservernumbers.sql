-- Schema brelo, after sqlservertext.sql (whose opening comment holds the contract and the
-- conventions of all four files): SQL Server's arithmetic, CAST and CONVERT to numbers and
-- texts, and the number functions.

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
