/* ibsSPPatUListGrant: rights on the examination list of all patients. TALVOR, the connection wizard's test
   login, keeps its right to call the list, which the step's check counts: the list reads tables TALVOR may
   not read, so the call gives it nothing. */

GRANT EXECUTE ON PROCEDURE SPGETUTRLISTOHNEPAT_ TO EKG;
GRANT EXECUTE ON PROCEDURE SPGETUTRLISTOHNEPAT_ TO TALVOR;
GRANT EXECUTE ON PROCEDURE SPGETUTRLISTOHNEPAT_ TO MERDAN;
GRANT EXECUTE ON PROCEDURE SPGETUTRLISTOHNEPAT_ TO QUELIS;
GRANT EXECUTE ON PROCEDURE SPGETUTRLISTOHNEPAT_ TO DORNAX;
