/*
 * Feeds a memory status window with fixed system figures and reads the results back from its grid.
 * The probe stands between the window and the operating system, so the expected byte counts can be
 * worked out by hand. Labels are there from construction, while the values are read after
 * Refresh() or Show().
 */
#include "controls/Memkomp.h"
#include "controls/msfmMemory.h"

#include <QTableWidget>

#include <gtest/gtest.h>

using namespace orv;

namespace {

// Handed over as a plain pointer, so each test declares the probe before the TMemStatus and it
// outlives it.
class MemProbe : public SystemProbe {
public:
    // Left changeable so that a test can alter the figures between two refreshes.
    QByteArray meminfo = "MemTotal:        3145728 kB\nMemAvailable:    1048576 kB\n"
                         "SwapTotal:       2097152 kB\nSwapFree:        2097152 kB\n";
    std::optional<QByteArray> readFile(const QString& path) const override {
        if (path == QLatin1String("/proc/meminfo"))
            return meminfo;
        if (path == QLatin1String("/proc/self/status"))
            return QByteArray("VmSize:\t 4 kB\n");
        return std::nullopt;
    }
    quint64 addressSpace() const override { return quint64(1) << 47; }
};

// Works only for cells that have been filled, since item() returns null for an empty one.
QString cell(TMemStatus& m, int row, int col) {
    return m.Window()->sgMemory->item(row, col)->text();
}

} // namespace

TEST(MemStatus, WindowHasItsLabelsAndColumnWidths) {
    MemProbe probe;
    TMemStatus m(nullptr, &probe);
    TfmMemory* w = m.Window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Global memory status"));
    EXPECT_TRUE(w->windowFlags() & Qt::Tool);
    EXPECT_EQ(w->size(), QSize(329, 164));
    QTableWidget* grid = w->findChild<QTableWidget*>(QStringLiteral("sgMemory"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->geometry(), QRect(16, 8, 305, 145));
    EXPECT_EQ(grid->rowCount(), 7);
    EXPECT_EQ(grid->columnCount(), 2);
    EXPECT_EQ(grid->columnWidth(0), 200);
    EXPECT_EQ(grid->columnWidth(1), 100);
    EXPECT_EQ(grid->rowHeight(3), 18);
    EXPECT_EQ(cell(m, 0, 0), QStringLiteral("percent of memory in use"));
    EXPECT_EQ(cell(m, 5, 0), QStringLiteral("user bytes of address space ")) << "trailing blank";
    EXPECT_EQ(cell(m, 6, 0), QStringLiteral("free user bytes"));
    EXPECT_EQ(m.asVersionString(),
              QStringLiteral("MemStatus                            1.11.000     30.09.2013"));
}

TEST(MemStatus, RefreshWritesPlainByteCountsAndShowRefreshesAVisibleWindow) {
    MemProbe probe;
    TMemStatus m(nullptr, &probe);
    m.Refresh(); // hidden: the grid is ready for the next Show
    // 3145728 kB total less 1048576 kB available leaves 2097152 kB, or 66.67 percent, cut down to
    // 66.
    EXPECT_EQ(cell(m, 0, 1), QStringLiteral("66"));
    // 3145728 * 1024, which is beyond the range of a signed 32-bit number.
    EXPECT_EQ(cell(m, 1, 1), QStringLiteral("3221225472")) << "3 GiB, never negative";
    EXPECT_EQ(cell(m, 2, 1), QStringLiteral("1073741824"));
    EXPECT_EQ(cell(m, 3, 1), QStringLiteral("2147483648"));
    EXPECT_EQ(cell(m, 5, 1), QStringLiteral("140737488355328"));
    // The address space of 2^47 bytes less the 4 kB of VmSize: 140737488355328 - 4096.
    EXPECT_EQ(cell(m, 6, 1), QStringLiteral("140737488351232"));

    m.Show();
    EXPECT_TRUE(m.Window()->isVisible());
    // Only the MemAvailable entry contains this text, so the other figures stay the same.
    probe.meminfo.replace("1048576 kB", "2097152 kB");
    // The window is already visible, so this call has to read the probe again rather than just
    // show it.
    m.Show();
    EXPECT_EQ(cell(m, 2, 1), QStringLiteral("2147483648"));
    m.Hide();
    EXPECT_FALSE(m.Window()->isVisible());
}
