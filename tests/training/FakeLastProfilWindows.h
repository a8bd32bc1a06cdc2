/*
 * Lets the load-profile logic fill and read its controls, and show its window, without real
 * widgets. Control access goes through InstalledControls to dynamic properties on the objects
 * under a FakeFrame's root, so what the logic writes a test can read, and what a test sets the
 * logic reads back. Windows come from the factory that InstalledWindows swaps in, and showing one
 * runs a callback of the test instead of an event loop. Both installers register pointers to
 * themselves or their members, so each must stay in place and alive for as long as the logic may
 * use it.
 */
#pragma once

// Stand-ins for the load-profile frame and window made of named QObjects, and an edit-control access
// that keeps each control's state in dynamic properties of the object ("kind", "text", "value",
// "checked", "visible", "enabled", "page").
#include "platform/EditControls.h"
#include "training/edcLastprofil.h"
#include "training/LastProfilWindows.h"

#include <QIODevice>
#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace orv::test {

// Holds no state of its own, so one instance serves any number of frames. A property that was
// never set gives an invalid QVariant, which reads as 0, false or an empty string rather than
// failing.
class PropertyControls : public EditControlAccess {
public:
    // The enum travels as an int because FakeFrame's constructor stores it that way; the two casts
    // have to stay in step.
    EditControlKind kind(QObject* c) const override {
        return static_cast<EditControlKind>(c->property("kind").toInt());
    }
    QString text(QObject* c) const override { return c->property("text").toString(); }
    void setText(QObject* c, const QString& t) override { c->setProperty("text", t); }
    // The float, integer and index accessors all share the one "value" property. A number stored
    // as a double can therefore be read back as an integer: 12.0 comes out of intValue() as 12.
    double floatValue(QObject* c) const override { return c->property("value").toDouble(); }
    void setFloatValue(QObject* c, double v) override { c->setProperty("value", v); }
    qint64 intValue(QObject* c) const override { return c->property("value").toLongLong(); }
    void setIntValue(QObject* c, qint64 v) override { c->setProperty("value", v); }
    // The same answer for every control, float spin edits included.
    SpinValueType spinValueType(QObject*) const override { return SpinValueType::Integer; }
    bool checked(QObject* c) const override { return c->property("checked").toBool(); }
    void setChecked(QObject* c, bool v) override { c->setProperty("checked", v); }
    int itemIndex(QObject* c) const override { return c->property("value").toInt(); }
    void setItemIndex(QObject* c, int i) override { c->setProperty("value", i); }
    // Rich text is dropped in both directions: loading leaves the stream unread and saving writes
    // nothing to it.
    void loadRichText(QObject*, QIODevice&) override {}
    void saveRichText(QObject*, QIODevice&) override {}
    bool visible(QObject* c) const override { return c->property("visible").toBool(); }
    void setVisible(QObject* c, bool v) override { c->setProperty("visible", v); }
    bool enabled(QObject* c) const override { return c->property("enabled").toBool(); }
    void setEnabled(QObject* c, bool v) override { c->setProperty("enabled", v); }
    // Gives nullptr until a page was set, since an invalid QVariant converts to a null pointer.
    QObject* currentPage(QObject* pc) const override { return pc->property("page").value<QObject*>(); }
    void setCurrentPage(QObject* pc, QObject* page) override {
        pc->setProperty("page", QVariant::fromValue(page));
    }
};

// Registers the access object for the lifetime of a scope. Declare it before the profile and frame
// that use it, so that it is destroyed after them.
struct InstalledControls {
    PropertyControls access;
    InstalledControls() { setEditControlAccess(&access); }
    // Clears the hook instead of restoring an earlier one, so two of these must not be nested: the
    // end of the inner one would leave the outer scope without access.
    ~InstalledControls() { setEditControlAccess(nullptr); }
};

// Every control the load-profile logic names, as a child of the frame's root object.
inline const char* const kFrameControls[] = {
    "edBezeichnung", "mBeschreibung", "csedALW", "csedALM", "csedStufenhoehe", "csedStufenDauer",
    "csedRampensteigung", "cbxAGHF", "cbxAGSystole", "cbxAGDiastole", "cbxAGST", "csedAGHF", "csedAGSys",
    "csedAGDias", "csedAGST", "csedMaxLast", "csedE1Dauer", "csedE1Watt", "csedE1Prozent", "csedE2Dauer",
    "csedE2Watt", "csedE2Prozent", "cbxAGVES", "csedAGVESMin", "cbxAGVTach", "fsedLBAnfangV", "sedLBAnfangM",
    "sedLBAnfangDauer", "fsedLBStufeV", "sedLBStufeM", "sedLBStufeDauer", "fsedLBVMax", "sedLBMMax",
    "fsedLBE1VAbs", "sedLBE1MAbs", "sedLBE1VRel", "sedLBE1MRel", "sedLBE1Dauer", "fsedLBE2VAbs",
    "sedLBE2MAbs", "sedLBE2VRel", "sedLBE2MRel", "sedLBE2Dauer", "cbxLBAutoStop",
    // radio buttons
    "rbFahrradErgo", "rbLaufbandErgo", "rbIPNTest", "rbtnStufe", "rbtnRampe", "rbtnFRFrei", "rbtnLBDFrei",
    "rbtnBDLLSEnde", "rbtnKeineLBD", "rbtnLBDMin", "rbtnEBDFrei", "rbtnKeineEBD", "rbtnEBDMin",
    "rbtnE1Relativ", "rbtnE1Absolut", "rbtnE2Relativ", "rbtnE2Absolut", "rbtnBDMAuto", "rbtnBDMManuell",
    "rbLBBruce", "rbLBModBruce", "rbLBNaughton", "rbLBEllestad", "rbLBBalke", "rbLBFrei", "rbtnLaktatAuto",
    "rbtnLaktatManuell", "rbtnLEndeLaktat", "rbtnLLaktatMin", "rbtnLKeinLaktat", "rbtnErholungLaktat",
    "rbtnEKeinLaktat", "rbLBE1Rel", "rbLBE1Abs", "rbLBE2Rel", "rbLBE2Abs",
    // others
    "cbxErgospirometrie", "cbxErgospirometrieLB", "csedLBDMin", "csedEBDMin", "csedLLaktatMin",
    "csedELaktatMin", "pcLP", "tsAllgemein", "tsProfil", "tsLBProfil"};

// A frame whose controls are plain objects looked up by name. Nothing links them: checking one
// radio button does not uncheck its neighbours, so a test has to clear the old one itself.
class FakeFrame : public LastProfilFrame {
public:
    FakeFrame() {
        for (const char* name : kFrameControls) {
            auto* c = new QObject(&root);
            c->setObjectName(QLatin1String(name));
            const QString n = c->objectName();
            EditControlKind kind = EditControlKind::None;
            // The kind follows from the start of the name, so "csedALW" does not match "ed" but
            // reaches the "csed" branch. Names that match no prefix, such as "pcLP" and
            // "tsProfil", keep None.
            if (n.startsWith(QLatin1String("ed")))
                kind = EditControlKind::Edit;
            else if (n.startsWith(QLatin1String("mBes")))
                kind = EditControlKind::Memo;
            else if (n.startsWith(QLatin1String("csed")) || n.startsWith(QLatin1String("sed")))
                kind = EditControlKind::CSpinEdit;
            else if (n.startsWith(QLatin1String("fsed")))
                kind = EditControlKind::FloatSpinEdit;
            else if (n.startsWith(QLatin1String("cbx")))
                kind = EditControlKind::CheckBox;
            else if (n.startsWith(QLatin1String("rb")))
                kind = EditControlKind::RadioButton;
            c->setProperty("kind", static_cast<int>(kind));
            // Controls start hidden, which matters to logic that skips hidden groups; a test that
            // wants a group read has to make it visible.
            c->setProperty("visible", false);
            c->setProperty("enabled", true);
        }
    }
    // Gives nullptr for a name that is not in kFrameControls. The helpers below dereference the
    // result at once, so they accept listed names only.
    QObject* Control(const QString& name) const override { return root.findChild<QObject*>(name); }
    QObject* operator[](const char* name) const { return Control(QLatin1String(name)); }
    bool checked(const char* name) const { return (*this)[name]->property("checked").toBool(); }
    void check(const char* name, bool v = true) { (*this)[name]->setProperty("checked", v); }
    QVariant value(const char* name) const { return (*this)[name]->property("value"); }
    void setValue(const char* name, const QVariant& v) { (*this)[name]->setProperty("value", v); }

    TLastProfil* GetLastProfil() const override { return profile; }
    void SetLastProfil(TLastProfil* p) override { profile = p; }

    // The grids keep the bytes they were loaded with; saving writes what `saved*` holds.
    void LadeFRFrei(QIODevice* s) override { loadedFR = s ? s->readAll() : QByteArray("<none>"); }
    // Writes at the stream's current position and does not truncate, so removing longer old
    // content is up to the caller. A null stream is ignored.
    void SpeichereFRFrei(QIODevice* s) override {
        if (s)
            s->write(savedFR);
    }
    void LadeLBDFrei(QIODevice* s) override { loadedLBD = s ? s->readAll() : QByteArray("<none>"); }
    void SpeichereLBDFrei(QIODevice* s) override {
        if (s)
            s->write(savedLBD);
    }
    void LadeEBDFrei(QIODevice* s) override { loadedEBD = s ? s->readAll() : QByteArray("<none>"); }
    void SpeichereEBDFrei(QIODevice* s) override {
        if (s)
            s->write(savedEBD);
    }
    // Only counted, so a test can check that one fill refreshes the display once.
    void AnzeigeAktualisieren() override { ++refreshes; }
    void SetbAllgemeinSichtbar(bool v) override { allgemein = v; }
    bool GetbAllgemeinSichtbar() const override { return allgemein; }
    void sgLBErholungExit() override { ++recoveryExits; }

    // Owns every control as a child; pointers taken from Control() end with the frame.
    QObject root;
    // Not owned; the test keeps the profile alive.
    TLastProfil* profile = nullptr;
    QByteArray loadedFR, loadedLBD, loadedEBD;
    QByteArray savedFR, savedLBD, savedEBD;
    int refreshes = 0;
    int recoveryExits = 0;
    bool allgemein = false;
};

// Records what the window is told and keeps its frames alive until it is destroyed itself.
class FakeLastProfileWindow : public LastProfileWindow {
public:
    FakeLastProfileWindow() {
        for (auto& f : frames)
            f = std::make_unique<FakeFrame>();
    }
    // Returns nullptr outside 0 to nProfile - 1, whereas frame() below does no range check and
    // needs a valid index.
    LastProfilFrame* Frame(int i) override {
        return i >= 0 && i < TLastProfile::nProfile ? frames[static_cast<size_t>(i)].get() : nullptr;
    }
    FakeFrame& frame(int i) { return *frames[static_cast<size_t>(i)]; }
    void SetnProfilAnzahl(int n) override { count = n; }
    void SetnAktProfil(int n) override { selected = n; }
    // Keeps the two pointers without owning them and ignores the data sets.
    void SetDatenbank(fb::Attachment* d, const TDataSetList&, fb::Transaction* t) override {
        db = d;
        tr = t;
    }
    // Counts before calling onShow, so the callback already sees its own call in shows. Without a
    // callback the result is 2.
    int ShowModal() override {
        ++shows;
        return onShow ? onShow(*this) : 2;
    }

    std::array<std::unique_ptr<FakeFrame>, TLastProfile::nProfile> frames;
    // -1 means the setter has not been called yet, which a count or index of 0 could not show.
    int count = -1;
    int selected = -1;
    int shows = 0;
    fb::Attachment* db = nullptr;
    fb::Transaction* tr = nullptr;
    std::function<int(FakeLastProfileWindow&)> onShow;
};

// Installs a factory that hands out windows the test can reach (the last one made).
struct InstalledWindows {
    // Not owned: the window belongs to whoever called the factory, so this pointer dangles once
    // that caller drops it. Use it only while the window lives, for instance inside onShow.
    FakeLastProfileWindow* last = nullptr;
    std::function<int(FakeLastProfileWindow&)> onShow;
    LastProfileWindowFactory previous;
    InstalledWindows() {
        previous = setLastProfileWindowFactory([this] {
            auto w = std::make_unique<FakeLastProfileWindow>();
            // Looks up the outer onShow when the window is shown, not when it is made, so a test
            // may set or change the callback after the window exists.
            w->onShow = [this](FakeLastProfileWindow& win) { return onShow ? onShow(win) : 2; };
            last = w.get();
            return w;
        });
    }
    // Puts the earlier factory back, so unlike InstalledControls these can be nested if they end
    // in reverse order.
    ~InstalledWindows() { setLastProfileWindowFactory(previous); }
};

} // namespace orv::test
