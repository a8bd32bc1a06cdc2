// The patient windows with check boxes, made in the program's look as the program makes them: a ticked
// box is plainly told from an unticked one in each of them.
#include "platform/MessageService.h"
#include "tests/support/ScopedConfigFolder.h"
#include "tests/ui/TickTestSupport.h"
#include "ui/patient/edfmLZEKGAnParNeu.h"
#include "ui/patient/edfmParAusw.h"
#include "ui/patient/edfmPatADat.h"
#include "ui/patient/edfmZuweiser.h"

#include <gtest/gtest.h>

namespace orv::test::patienttickstest {
namespace {

template <class W> QStringList unseenIn() {
    W w;
    EXPECT_FALSE(w.template findChildren<QCheckBox*>().isEmpty());
    return unseenTicks(w);
}

TEST(PatientWindowTicks, EveryWindowShowsItsTicksPlainly) {
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    ProgramLook look;
    EXPECT_EQ(unseenIn<TfmLZEKGAnParNeu>(), QStringList()) << "fmLZEKGAnParNeu";
    EXPECT_EQ(unseenIn<TfmParAusw>(), QStringList()) << "fmParAusw";
    EXPECT_EQ(unseenIn<TfmPatADat>(), QStringList()) << "fmPatADat";
    EXPECT_EQ(unseenIn<TfmZuweiser>(), QStringList()) << "fmZuweiser";
}

} // namespace
} // namespace orv::test::patienttickstest
