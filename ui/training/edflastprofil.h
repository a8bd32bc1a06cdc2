#pragma once

#include "training/LastProfilWindows.h"

#include <QDialog>

#include <array>
#include <memory>

class QComboBox;
class QTabWidget;

namespace orv {

class TfrLastprofil;
class TSuperButton;

// The window of the twenty load profiles: one frame per profile on pages whose tabs are hidden, a
// combo box choosing the profile; "Übernehmen" saves every profile without closing, "Rückgängig"
// fills the frames again from their profiles.
class TfmLastProfile : public QDialog, public LastProfileWindow {
    Q_OBJECT
public:
    static constexpr int nFrames = 20;

    explicit TfmLastProfile(QWidget* parent = nullptr);
    ~TfmLastProfile() override;

    // LastProfileWindow
    LastProfilFrame* Frame(int position) override;
    void SetnProfilAnzahl(int count) override;
    void SetnAktProfil(int number) override;
    void SetDatenbank(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    int ShowModal() override;

    int GetnProfilAnzahl() const { return nProfilAnzahl_; }
    int GetnAktProfil() const { return nAktProfil_; }
    TfrLastprofil* frame(int position) const { return FrameListe_[static_cast<size_t>(position)]; }

    void FormShow();
    void ComboTexteAktualisieren();
    void bbtnOKClick();
    void bbtnCancelClick();
    void bbtnUebernehmenClick();
    void bbtnUndoClick();
    void cbxLPChange();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString comboText(int number) const;
    // Puts a frame on its page the first time its profile is chosen.
    void attachFrame(int index);

    // Frames whose profile has not been chosen yet wait here, outside the window, so that showing the
    // window polishes and lays out only the frames a user has seen (the rest are bound and filled all
    // the same).
    std::unique_ptr<QWidget> parking_;
    std::array<TfrLastprofil*, nFrames> FrameListe_{};
    QComboBox* cbxLP_ = nullptr;
    QTabWidget* pcLastProfil_ = nullptr;
    int nProfilAnzahl_ = nFrames;
    int nAktProfil_ = 1;
    fb::Attachment* Datenbank_ = nullptr;
    TDataSetList DataSetListe_;
    fb::Transaction* Transaktion_ = nullptr;
};

// Installs the factory through which the load-profile set makes its window.
void installLastProfileWindow();

} // namespace orv
