/* ibsVers18HESUpdate: no evaluation comes from the outside analysis yet */

UPDATE TBLZEKGPARAUSW_ SET BHES_ = 0;
