/*
 * The default Assign always throws, naming both classes; graphics accepting a source override it.
 */
#include "platform/raster/Graphic.h"

#include "platform/base/Exceptions.h"

namespace mirel {

void TGraphic::Assign(const TGraphic& Source) {
    throw EConvertError(std::string("Cannot assign a ") + Source.ClassName() + " to a " + ClassName());
}

} // namespace mirel
