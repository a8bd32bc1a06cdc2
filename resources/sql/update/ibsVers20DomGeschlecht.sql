/* ibsVers20DomGeschlecht: sex codes "X" (diverse) and "D" are allowed */

ALTER DOMAIN DOGESCHLECHT_ DROP CONSTRAINT;
ALTER DOMAIN DOGESCHLECHT_ ADD CHECK (VALUE IN ('M', 'W', 'U', 'X', 'D'));
