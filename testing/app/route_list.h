#pragma once

#include "features/routes/presentation/route_list_column.h"
#include "ui/widgets/card_list_view.h"

#include <QTest>

namespace testing_support {

// Clicks a shown route's card in the library column, as the pointer does.
inline void clickCard(vepra::RouteListColumn& column, const QString& routeId, Qt::MouseButton button = Qt::LeftButton) {
    const QRect card = column.cardRect(routeId);
    QTest::mouseClick(column.view()->viewport(), button, {}, card.center());
}

}  // namespace testing_support
