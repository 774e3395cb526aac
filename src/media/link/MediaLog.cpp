/*
 * Defines the media links' Qt logging category under the name zov.media.
 */
#include "media/link/MediaLog.h"

namespace zov {
Q_LOGGING_CATEGORY(lcMedia, "zov.media")
}
