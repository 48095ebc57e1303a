/*
 * Both coroutines finish immediately: sending a keystroke yields false, grabbing a window yields
 * no image.
 */
#include "Platform/UnavailableServices.h"

namespace sorvane {

QCoro::Task<bool> UnavailableKeystrokeSender::send(KeyChord)
{
    co_return false;
}

QCoro::Task<std::optional<QImage>> UnavailableWindowCapture::grab(quint64, QSize)
{
    co_return std::nullopt;
}

} // namespace sorvane
