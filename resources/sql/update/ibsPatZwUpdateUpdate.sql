/* ibsPatZwUpdateUpdate: no patient has a referrer yet */

UPDATE TBPATIENT_ SET VCZUWEISERSUR_ = '';
