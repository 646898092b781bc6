-- Placeholder until the full library lands.
CREATE SCHEMA IF NOT EXISTS brelo;
CREATE OR REPLACE FUNCTION brelo.textkey(t text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT replace(lower(normalize(rtrim(t, ' '), NFKC) COLLATE "und-x-icu"), 'ß', 'ss') $$;
CREATE OR REPLACE FUNCTION brelo.sqlserver_like(v text, p text) RETURNS boolean LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT lower(v COLLATE "und-x-icu") LIKE lower(p COLLATE "und-x-icu") $$;
