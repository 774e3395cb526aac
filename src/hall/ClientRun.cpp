/*
 * Alternates the login box and the hall window in a loop. Each pass builds a fresh login box (when
 * wanted) and a fresh hall, then runs the application event loop. The loop goes round again only
 * when the hall's BackToLogin set back. number, password and reason carry across passes to refill
 * the next login box.
 */
#include "hall/ClientRun.h"

#include <QApplication>

#include "common/Gbk.h"
#include "hall/RoomHallForm.h"
#include "protocol/RoomSelfInfo.h"
#include "session/ChatConfig.h"
#include "session/LoginForm.h"

namespace zov {

int RunClient(bool withLoginBox, TzovChatCFG& config, TRoomSelfInfo& myUser, PasswordVault& vault,
              const ClientRunHooks& hooks) {
    QString number;
    QString password;
    QString reason;
    for (;;) {
        if (withLoginBox) {
            TfrmLogin login(config, myUser, vault);
            // On the first pass all three are empty, so the box opens blank.
            if (!number.isEmpty() || !reason.isEmpty()) {
                login.FillIn(number, password, reason);
            }
            if (hooks.OnLoginBox) {
                hooks.OnLoginBox(login);
            }
            if (login.exec() != QDialog::Accepted) {
                return 0;
            }
        }
        bool back = false;
        {
            // The hall is scoped so it is destroyed before the next login box is built.
            TfrmRoomHall hall(config, myUser, vault);
            if (withLoginBox) {
                QObject::connect(&hall, &TfrmRoomHall::Failed, &hall,
                                 [&reason](const QString& text) { reason = text; });
                hall.BackToLogin = [&back, &hall] {
                    back = true;
                    hall.hide();
                    // This ends the QApplication::exec below; back tells the loop to show the
                    // login box again instead of returning.
                    QCoreApplication::exit(0);
                };
            }
            if (hooks.OnHall) {
                hooks.OnHall(hall);
            }
            hall.show();
            const int status = QApplication::exec();
            // Without the login box, BackToLogin is never set here, so the first exit ends the run
            // with its status.
            if (!back) {
                return status;
            }
        }
        // The login as typed: the hall adopts nothing from a refused login.
        number = myUser.UserID > 0 ? QString::number(myUser.UserID) : QString();
        // A UserID of 0 or less leaves both number and password empty.
        password = myUser.UserID > 0 ? GbkToUnicode(config.PlainPwd) : QString();
    }
}

}  // namespace zov
