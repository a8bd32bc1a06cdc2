// The training windows with check boxes, made in the program's look as the program makes them: a ticked
// box is plainly told from an unticked one in each of them.
#include "platform/MessageService.h"
#include "tests/support/ScopedConfigFolder.h"
#include "tests/ui/TickTestSupport.h"
#include "ui/training/edfmRTAuswPar.h"
#include "ui/training/edfmTrEDat.h"
#include "ui/training/edfPatTrKDatNeu.h"
#include "ui/training/edfrLP.h"
#include "ui/training/edfrRTAuswPar.h"

#include <gtest/gtest.h>

namespace orv::test::trainingtickstest {
namespace {

template <class W> QStringList unseenIn() {
    W w;
    EXPECT_FALSE(w.template findChildren<QCheckBox*>().isEmpty());
    return unseenTicks(w);
}

TEST(TrainingWindowTicks, EveryWindowShowsItsTicksPlainly) {
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    ProgramLook look;
    EXPECT_EQ(unseenIn<TfmPatTrKDatNeu>(), QStringList()) << "fmPatTrKDatNeu";
    EXPECT_EQ(unseenIn<TfrLastprofil>(), QStringList()) << "frLastprofil";
    EXPECT_EQ(unseenIn<TfmTrEDatForm>(), QStringList()) << "fmTrEDat";
    EXPECT_EQ(unseenIn<TfmRTAuswParForm>(), QStringList()) << "fmRTAuswPar";
    EXPECT_EQ(unseenIn<TfrRTAuswParFrame>(), QStringList()) << "frRTAuswPar";
}

} // namespace
} // namespace orv::test::trainingtickstest
