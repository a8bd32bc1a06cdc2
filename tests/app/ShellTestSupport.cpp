#include "tests/app/ShellTestSupport.h"

#include "controls/SuperButtonKomp.h"
#include "db/extdb.h"

#include <QApplication>
#include <QTimer>

namespace orv::test {

std::unique_ptr<QObject> onModal(const QString& objectName, std::function<void(QWidget*)> action) {
    auto timer = std::make_unique<QTimer>();
    QTimer* t = timer.get();
    auto tries = std::make_shared<int>(0);
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, t, [t, tries, objectName, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == objectName && modal->isVisible()) {
            t->stop();
            action(modal);
            return;
        }
        if (++*tries > 500) {
            t->stop();
            ADD_FAILURE() << "no modal window " << objectName.toStdString() << " appeared";
        }
    });
    t->start();
    return timer;
}

void clickButton(QObject* window, const QString& name) {
    auto* button = window->findChild<TSuperButton*>(name);
    ASSERT_NE(button, nullptr) << "no button " << name.toStdString();
    button->Click();
}

void ShellTest::SetUp() {
    config_ = std::make_unique<ScopedConfigFolder>();
    ASSERT_TRUE(data_.isValid());
    previousData_ = TExtDB::setDefaultDataFolderForTesting(data_.path());
    boxes_ = std::make_unique<RecordingMessageService>();
}

void ShellTest::TearDown() {
    boxes_.reset();
    TExtDB::setDefaultDataFolderForTesting(previousData_);
    config_.reset();
}

} // namespace orv::test
