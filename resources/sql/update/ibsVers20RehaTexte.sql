/* ibsVers20RehaTexte: French training forms and free training with ECG */

DELETE FROM TBSTRINGSINT_ WHERE VCSPRACHE_ = 'F' AND VCKUERZEL_ STARTING WITH 'TRBF';
DELETE FROM TBSTRINGSINT_ WHERE VCSPRACHE_ = 'D' AND VCKUERZEL_ = 'TRBFFREIEKG';
INSERT INTO TBSTRINGSINT_ (VCKUERZEL_, VCSPRACHE_, VCTEXTKURZ_, VCTEXTLANG_) VALUES ('TRBFPSS', 'F', 'ETR: pouls stable', 'Entraînement ergomètre: pouls stable');
INSERT INTO TBSTRINGSINT_ (VCKUERZEL_, VCSPRACHE_, VCTEXTKURZ_, VCTEXTLANG_) VALUES ('TRBFDR', 'F', 'ETR: rampe intervalle (pouls)', 'Entraînement ergomètre: rampe intervalle (pouls)');
INSERT INTO TBSTRINGSINT_ (VCKUERZEL_, VCSPRACHE_, VCTEXTKURZ_, VCTEXTLANG_) VALUES ('TRBFDR2', 'F', 'ETR: rampe intervalle (charge)', 'Entraînement ergomètre: rampe intervalle (charge)');
INSERT INTO TBSTRINGSINT_ (VCKUERZEL_, VCSPRACHE_, VCTEXTKURZ_, VCTEXTLANG_) VALUES ('TRBFRE', 'F', 'ETR: impulsion (pouls)', 'Entraînement ergomètre: impulsion (pouls)');
INSERT INTO TBSTRINGSINT_ (VCKUERZEL_, VCSPRACHE_, VCTEXTKURZ_, VCTEXTLANG_) VALUES ('TRBFRE2', 'F', 'ETR: impulsion (charge)', 'Entraînement ergomètre: impulsion (charge)');
INSERT INTO TBSTRINGSINT_ (VCKUERZEL_, VCSPRACHE_, VCTEXTKURZ_, VCTEXTLANG_) VALUES ('TRBFKL', 'F', 'ETR: charge constante', 'Entraînement ergomètre: charge constante');
INSERT INTO TBSTRINGSINT_ (VCKUERZEL_, VCSPRACHE_, VCTEXTKURZ_, VCTEXTLANG_) VALUES ('TRBFFREI', 'F', 'ETR: libre', 'Entraînement ergomètre: profil de charge libre');
INSERT INTO TBSTRINGSINT_ (VCKUERZEL_, VCSPRACHE_, VCTEXTKURZ_, VCTEXTLANG_) VALUES ('TRBFIDEPTESTA', 'F', 'IDEp - test A', 'Test de détermination IDEp A');
INSERT INTO TBSTRINGSINT_ (VCKUERZEL_, VCSPRACHE_, VCTEXTKURZ_, VCTEXTLANG_) VALUES ('TRBFIDEPTESTB', 'F', 'IDEp - test B', 'Test de détermination IDEp B');
INSERT INTO TBSTRINGSINT_ (VCKUERZEL_, VCSPRACHE_, VCTEXTKURZ_, VCTEXTLANG_) VALUES ('TRBFLB', 'F', 'Tapis roulant', 'Entraînement sur tapis roulant');
INSERT INTO TBSTRINGSINT_ (VCKUERZEL_, VCSPRACHE_, VCTEXTKURZ_, VCTEXTLANG_) VALUES ('TRBFLBPSS', 'F', 'Tapis roulant pouls stable', 'Tapis roulant pouls stable');
INSERT INTO TBSTRINGSINT_ (VCKUERZEL_, VCSPRACHE_, VCTEXTKURZ_, VCTEXTLANG_) VALUES ('TRBFFREIEKG', 'F', 'Entraînement libre', 'Entraînement libre avec surveillance ECG');
INSERT INTO TBSTRINGSINT_ (VCKUERZEL_, VCSPRACHE_, VCTEXTKURZ_, VCTEXTLANG_) VALUES ('TRBFFREIEKG', 'D', 'Freies Training', 'Freies Training mit EKG-Überwachung');
