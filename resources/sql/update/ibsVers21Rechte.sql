/* ibsVers21Rechte: the logins keep only the rights their work needs, also in a database made by an
   earlier release, whose schema gave them more. The connection wizard's test login TALVOR keeps nothing
   but the call of the examination list (which reads tables it may not read); no login whose password a
   workstation keeps for daily work may change the database itself (ALTER DATABASE: container and
   difference files, backup state) or hold a schema right; the maintenance login works through its role
   RDB$ADMIN only, so without the role it passes no right on to anyone; only the blob table's triggers
   fill the queue of raw files to delete. Rights are revoked in the name of whoever granted them.
   What a login created stays its own: Firebird keeps an object's owner, so the maintenance login may
   still alter, drop or pass on the objects an earlier update created under it without its role, and a
   database an earlier release created under EKG stays EKG's. */

SET TERM ^ ;

EXECUTE BLOCK AS
    DECLARE VARIABLE OBJ VARCHAR(63);
    DECLARE VARIABLE GRANTOR VARCHAR(63);
    DECLARE VARIABLE GRANTEE VARCHAR(63);
    DECLARE VARIABLE OTYPE SMALLINT;
    DECLARE VARIABLE OTYPE2 SMALLINT;
    DECLARE VARIABLE PRIV CHAR(1);
BEGIN
    /* TALVOR: no right on tables, procedures, functions or generators but the examination list. */
    FOR SELECT DISTINCT TRIM(RDB$RELATION_NAME), TRIM(RDB$GRANTOR), RDB$OBJECT_TYPE FROM RDB$USER_PRIVILEGES
        WHERE RDB$USER = 'TALVOR' AND RDB$USER_TYPE = 8 AND RDB$OBJECT_TYPE IN (0, 5, 14, 15)
          AND RDB$RELATION_NAME <> 'SPGETUTRLISTOHNEPAT_' AND RDB$GRANTOR IS NOT NULL
        INTO :OBJ, :GRANTOR, :OTYPE DO
        EXECUTE STATEMENT 'REVOKE ' ||
            DECODE(OTYPE, 0, 'ALL ON "', 5, 'EXECUTE ON PROCEDURE "', 14, 'USAGE ON GENERATOR "',
                   'EXECUTE ON FUNCTION "') ||
            OBJ || '" FROM USER TALVOR GRANTED BY "' || GRANTOR || '"';

    /* No login of the suite may alter or drop the database, nor create, alter or drop any kind of
       object through a schema right. */
    FOR SELECT DISTINCT TRIM(RDB$USER), TRIM(RDB$RELATION_NAME), TRIM(RDB$GRANTOR), RDB$OBJECT_TYPE,
            RDB$PRIVILEGE FROM RDB$USER_PRIVILEGES
        WHERE RDB$USER IN ('EKG', 'MASTERQUILL', 'TALVOR', 'MERDAN', 'QUELIS', 'DORNAX') AND RDB$USER_TYPE = 8
          AND RDB$OBJECT_TYPE >= 20 AND RDB$PRIVILEGE IN ('C', 'L', 'O') AND RDB$GRANTOR IS NOT NULL
        INTO :GRANTEE, :OBJ, :GRANTOR, :OTYPE, :PRIV DO
        EXECUTE STATEMENT 'REVOKE ' ||
            IIF(OTYPE = 20, DECODE(PRIV, 'L', 'ALTER DATABASE', 'DROP DATABASE'),
                DECODE(PRIV, 'C', 'CREATE ', 'L', 'ALTER ANY ', 'DROP ANY ') ||
                DECODE(OBJ, 'SQL$TABLES', 'TABLE', 'SQL$VIEWS', 'VIEW', 'SQL$PROCEDURES', 'PROCEDURE',
                       'SQL$FUNCTIONS', 'FUNCTION', 'SQL$PACKAGES', 'PACKAGE', 'SQL$GENERATORS', 'GENERATOR',
                       'SQL$DOMAINS', 'DOMAIN', 'SQL$EXCEPTIONS', 'EXCEPTION', 'SQL$ROLES', 'ROLE',
                       'SQL$CHARSETS', 'CHARACTER SET', 'SQL$COLLATIONS', 'COLLATION', 'SQL$FILTERS',
                       'FILTER', OBJ)) ||
            ' FROM USER "' || GRANTEE || '" GRANTED BY "' || GRANTOR || '"';

    /* What the maintenance login passed on from its grant option goes with that option (Firebird revokes
       in cascade): it is given again first in the name of the object's owner. */
    FOR SELECT DISTINCT TRIM(p.RDB$USER), p.RDB$USER_TYPE, TRIM(p.RDB$RELATION_NAME), p.RDB$OBJECT_TYPE,
            p.RDB$PRIVILEGE,
            TRIM(COALESCE(r.RDB$OWNER_NAME, pr.RDB$OWNER_NAME, f.RDB$OWNER_NAME, g.RDB$OWNER_NAME))
        FROM RDB$USER_PRIVILEGES p
        LEFT JOIN RDB$RELATIONS r ON p.RDB$OBJECT_TYPE = 0 AND r.RDB$RELATION_NAME = p.RDB$RELATION_NAME
        LEFT JOIN RDB$PROCEDURES pr ON p.RDB$OBJECT_TYPE = 5 AND pr.RDB$PROCEDURE_NAME = p.RDB$RELATION_NAME
            AND pr.RDB$PACKAGE_NAME IS NULL
        LEFT JOIN RDB$FUNCTIONS f ON p.RDB$OBJECT_TYPE = 15 AND f.RDB$FUNCTION_NAME = p.RDB$RELATION_NAME
            AND f.RDB$PACKAGE_NAME IS NULL
        LEFT JOIN RDB$GENERATORS g ON p.RDB$OBJECT_TYPE = 14 AND g.RDB$GENERATOR_NAME = p.RDB$RELATION_NAME
        WHERE p.RDB$GRANTOR = 'MASTERQUILL' AND p.RDB$USER <> 'MASTERQUILL' AND p.RDB$FIELD_NAME IS NULL
          AND p.RDB$OBJECT_TYPE IN (0, 5, 14, 15) AND p.RDB$USER_TYPE IN (1, 2, 5, 8, 13, 15)
          AND p.RDB$PRIVILEGE IN ('S', 'I', 'U', 'D', 'R', 'X', 'G')
        INTO :GRANTEE, :OTYPE2, :OBJ, :OTYPE, :PRIV, :GRANTOR DO
        IF (GRANTOR IS NOT NULL AND GRANTOR <> 'MASTERQUILL' AND GRANTOR <> GRANTEE) THEN
            EXECUTE STATEMENT 'GRANT ' ||
                DECODE(PRIV, 'S', 'SELECT', 'I', 'INSERT', 'U', 'UPDATE', 'D', 'DELETE', 'R', 'REFERENCES',
                       'X', 'EXECUTE', 'USAGE') ||
                DECODE(OTYPE, 0, ' ON TABLE "', 5, ' ON PROCEDURE "', 14, ' ON GENERATOR "', ' ON FUNCTION "') ||
                OBJ || '" TO ' ||
                DECODE(OTYPE2, 1, 'VIEW "', 2, 'TRIGGER "', 5, 'PROCEDURE "', 13, 'ROLE "', 15, 'FUNCTION "',
                       'USER "') ||
                GRANTEE || '" GRANTED BY "' || GRANTOR || '"';

    /* The maintenance login holds no right of its own on what others created: it works through its role. */
    FOR SELECT DISTINCT TRIM(RDB$RELATION_NAME), TRIM(RDB$GRANTOR), RDB$OBJECT_TYPE FROM RDB$USER_PRIVILEGES
        WHERE RDB$USER = 'MASTERQUILL' AND RDB$USER_TYPE = 8 AND RDB$OBJECT_TYPE IN (0, 5, 14, 15)
          AND RDB$GRANTOR IS NOT NULL AND RDB$GRANTOR <> 'MASTERQUILL'
        INTO :OBJ, :GRANTOR, :OTYPE DO
        EXECUTE STATEMENT 'REVOKE ' ||
            DECODE(OTYPE, 0, 'ALL ON "', 5, 'EXECUTE ON PROCEDURE "', 14, 'USAGE ON GENERATOR "',
                   'EXECUTE ON FUNCTION "') ||
            OBJ || '" FROM USER MASTERQUILL GRANTED BY "' || GRANTOR || '"';

    /* Rights given to everyone. */
    FOR SELECT DISTINCT TRIM(RDB$RELATION_NAME), TRIM(RDB$GRANTOR), RDB$OBJECT_TYPE FROM RDB$USER_PRIVILEGES
        WHERE RDB$USER = 'PUBLIC' AND RDB$OBJECT_TYPE IN (0, 5, 14, 15) AND RDB$GRANTOR IS NOT NULL
          AND RDB$RELATION_NAME NOT STARTING WITH 'RDB$' AND RDB$RELATION_NAME NOT STARTING WITH 'MON$'
          AND RDB$RELATION_NAME NOT STARTING WITH 'SEC$'
        INTO :OBJ, :GRANTOR, :OTYPE DO
        EXECUTE STATEMENT 'REVOKE ' ||
            DECODE(OTYPE, 0, 'ALL ON "', 5, 'EXECUTE ON PROCEDURE "', 14, 'USAGE ON GENERATOR "',
                   'EXECUTE ON FUNCTION "') ||
            OBJ || '" FROM PUBLIC GRANTED BY "' || GRANTOR || '"';

    /* The raw-file queue: no login adds or changes rows or calls the function that does. */
    FOR SELECT DISTINCT TRIM(RDB$USER), TRIM(RDB$GRANTOR) FROM RDB$USER_PRIVILEGES
        WHERE RDB$RELATION_NAME = 'TBROHDATEILOESCHEN_' AND RDB$USER_TYPE = 8 AND RDB$OBJECT_TYPE = 0
          AND RDB$PRIVILEGE IN ('I', 'U', 'R') AND RDB$GRANTOR IS NOT NULL AND RDB$GRANTOR <> RDB$USER
        INTO :GRANTEE, :GRANTOR DO
        EXECUTE STATEMENT 'REVOKE INSERT, UPDATE, REFERENCES ON TBROHDATEILOESCHEN_ FROM USER "' || GRANTEE ||
            '" GRANTED BY "' || GRANTOR || '"';
    FOR SELECT DISTINCT TRIM(RDB$USER), TRIM(RDB$GRANTOR) FROM RDB$USER_PRIVILEGES
        WHERE RDB$RELATION_NAME = 'IB_DELRAWFILE' AND RDB$USER_TYPE = 8 AND RDB$OBJECT_TYPE = 15
          AND RDB$GRANTOR IS NOT NULL AND RDB$GRANTOR <> RDB$USER
        INTO :GRANTEE, :GRANTOR DO
        EXECUTE STATEMENT 'REVOKE EXECUTE ON FUNCTION IB_DELRAWFILE FROM USER "' || GRANTEE ||
            '" GRANTED BY "' || GRANTOR || '"';
END^

SET TERM ; ^

/* The rights table is free again for the grants below, each of which commits on its own. */
COMMIT;

/* What the design gives: the logins read the queue and remove the rows of deleted files; the function
   fills it; the blob table's triggers call it. */
GRANT SELECT, DELETE ON TBROHDATEILOESCHEN_ TO EKG;
GRANT SELECT, DELETE ON TBROHDATEILOESCHEN_ TO MERDAN;
GRANT SELECT, DELETE ON TBROHDATEILOESCHEN_ TO QUELIS;
GRANT SELECT, DELETE ON TBROHDATEILOESCHEN_ TO DORNAX;
GRANT INSERT ON TBROHDATEILOESCHEN_ TO FUNCTION IB_DELRAWFILE;
GRANT EXECUTE ON FUNCTION IB_DELRAWFILE TO TRIGGER TRBDTBBLOBS_0;
GRANT EXECUTE ON FUNCTION IB_DELRAWFILE TO TRIGGER TRAUTBBLOBS_0;
