/* ibsPatZwUpdate: referrer of a patient */

ALTER TABLE TBPATIENT_ ADD VCZUWEISERSUR_ DOFOREIGNKEY_;
