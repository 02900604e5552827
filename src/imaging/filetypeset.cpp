/*
 * Builds file types from a list of type identifiers and joins their names into one filter text;
 * the joining goes through FileType's + operators, which register each type. On a worker thread
 * each item ends with a yield, so other threads get a turn during a long list.
 */
#include "filetypeset.h"

#include "uttype.h"

#include "framework/nilcheck.h"
#include "platform/cfarray.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// A worker thread lets others run after each entry; the GUI thread goes straight on.
void yieldPoint()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        QThread::yieldCurrentThread();
}

} // namespace

QString FileTypeSet::All()
{
    QString text;
    for (const auto &type : item) {
        // Starting from an empty text, each + gives its name a leading ";" and registers the type
        // through toString.
        text = text + checked(type);
        yieldPoint();
    }
    return text;
}

std::shared_ptr<FileTypeSet> FileTypeSet::CreateFromUTIList(const std::shared_ptr<CFArray> &list)
{
    const CFIndex count = checked(list).Count();
    auto set = std::make_shared<FileTypeSet>();
    for (CFIndex i = 0; i < count; ++i) {
        const UTType identifier(list->GetValue(i), true);
        auto type = std::make_shared<FileType>();
        type->setMacCreator(QStringLiteral("????"));
        type->setName(identifier.Description()->StringValue());
        type->setExtensions(identifier.Extension()->StringValue());
        type->setMacType(identifier.MacType()->StringValue());
        set->item.push_back(type);
        yieldPoint();
    }
    return set;
}
