/* ibsRehaHFBestimmung2: heart-rate source defaults */

UPDATE TBPATTRKDAT_ SET NHFBESTIMMUNG_ = 0;
UPDATE TBUTRKDAT_ SET NHFBESTIMMUNG_ = 0;
