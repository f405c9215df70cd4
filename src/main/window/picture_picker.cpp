/*
 * Registers an asynchronous bridge handler that opens a window-modal image dialog over the given
 * widget, suspends until the dialog finishes, and answers the chosen path or null. The auto-lock
 * is told when the dialog opens and when it closes. The chosen path is handed to the social core's
 * picked-file list before it is returned.
 */
#include "src/main/window/picture_picker.h"

#include "client/app/app_store.h"
#include "client/app/profile_core.h"
#include "client/bridge/bridge_router.h"
#include "client/social/social_core.h"

#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

#include <QCoro/QCoroSignal>

namespace vestrel::host {

void registerPicturePicker(bridge::BridgeRouter &router, app::ProfileCore &core, QWidget *parent)
{
    // The guarded pointer lets a later call see that the widget was destroyed, and answer null,
    // instead of parenting a dialog to it.
    QPointer<QWidget> owner(parent);
    router.addAsync("people.pickPicture", [&core, owner](bridge::Json) -> QCoro::Task<bridge::Json> {
        if (!owner)
            co_return bridge::Json(nullptr);
        auto *dialog = new QFileDialog(owner, QString(),
                                       QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                       QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        // The dialog deletes itself on close, so after the await it is read only through this
        // guarded pointer, which is null if it is already gone.
        QPointer<QFileDialog> open(dialog);
        core.app().autoLock().pickerOpened();
        dialog->open();
        const auto result = co_await qCoro(dialog, &QFileDialog::finished);
        core.app().autoLock().pickerClosed();
        if (!open || result != QDialog::Accepted || open->selectedFiles().isEmpty())
            co_return bridge::Json(nullptr);
        const QString path = open->selectedFiles().front();
        core.social().pickedFiles().remember(path);
        co_return bridge::Json(path.toStdString());
    });
}

} // namespace vestrel::host
