#pragma once

#include <QWidget>

class QTableWidget;

namespace orv {

// Tool window with the global memory status: seven labelled rows, values filled by TMemStatus.
class TfmMemory : public QWidget {
    Q_OBJECT
public:
    explicit TfmMemory(QWidget* parent = nullptr);

    void FormCreate();

    QTableWidget* sgMemory = nullptr;
};

} // namespace orv
