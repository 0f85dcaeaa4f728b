#include "ui/settings/assign_cc.h"

#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/settings/midi_assignment_dialog.h"

#include <QPointer>

namespace {

QString labelOf(const ParamLabels &labels, const QString &path)
{
    for (const auto &[param, label] : labels)
        if (param == path)
            return label;
    return path;
}

} // namespace

QString describeCcPosition(const CcAssignment &assignment, const ParamLabels &labels, int position)
{
    const bool extra = position == assignment.controllers.size();
    const CcController &controller = extra ? assignment.edited() : assignment.controllers.at(position);
    QStringList parts{controller.name};
    const bool edited = position == assignment.index;
    if (edited && assignment.target)
        parts.append(labelOf(labels, *assignment.target));
    // The edited controller is named with the parameter being linked; its previous links are
    // the extra position's.
    if (!(edited && assignment.slot))
        for (const QString &key : controller.used())
            parts.append(labelOf(labels, json::valueText(controller.value(key).value_or(Json("")))));
    return parts.join(QStringLiteral(" · "));
}

QCoro::Task<bool> assignCc(QWidget *context, QuintavellorUsbService *service, QString controller,
                           std::optional<int> number, std::optional<QString> slot, std::optional<QString> target)
{
    QPointer<QWidget> view(context);
    QPointer<QuintavellorUsbService> pedal(service);
    const CcAssignment assignment = co_await service->prepareCcAssignment(controller, number, slot, target);
    if (!view || !pedal)
        co_return false;

    const QList<int> original = assignment.original();
    const QList<int> owners = assignment.owners();
    QList<int> chosen = original;
    bool keepBoth = false;
    if ((assignment.edited().midi() || assignment.enabling()) && !owners.isEmpty()) {
        const ParamLabels labels = pedal->linkableParams();
        MidiAssignmentRequest request{
            .values = original,
            .index = assignment.index,
            .number = assignment.cc,
            .owners = owners,
            .describe = [assignment, labels](int position) { return describeCcPosition(assignment, labels, position); },
            .choices = QMap<int, QList<int>>(),
            .reserved = QSet<int>(assignment.taken.cbegin(), assignment.taken.cend()),
            .canShare = assignment.canShare()};
        for (const int owner : owners)
            request.choices->insert(owner, assignment.choices(owner));
        const std::optional<MidiAssignmentResult> answer = co_await showMidiAssignmentDialog(view, std::move(request));
        if (!answer || !view || !pedal || pedal->closed || pedal->failed)
            co_return false;
        chosen = answer->values;
        keepBoth = answer->keepBoth;
    }
    co_await pedal->applyCcAssignment(assignment, chosen, keepBoth);
    co_return true;
}
