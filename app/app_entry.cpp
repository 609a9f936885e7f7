#include "app/app_entry.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

extern "C" int velmoraAppStart(const velmora::AppStartContext* context)
{
    if (!context || !context->view)
        return 1;
    auto* layout = new QVBoxLayout(context->view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* placeholder = new QLabel(QStringLiteral("Velmora"), context->view);
    placeholder->setAlignment(Qt::AlignCenter);
    layout->addWidget(placeholder);
    return 0;
}
