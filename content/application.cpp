/*
 * Supplies the art search list; the build must define PELKO_SOURCE_ART_DIR.
 */
#include "content/application.h"

namespace content {

std::vector<std::string> artSearchPath() {
    return {"art", "content/art", "../share/pelko-jump/art", PELKO_SOURCE_ART_DIR};
}

}  // namespace content
