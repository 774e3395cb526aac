/*
 * Forwards the context's sending calls to the room channel, and turns RequestClose into a single
 * CloseWanted event however often it is asked.
 */
#include "room/RoomContext.h"

#include "room/RoomChannel.h"

namespace zov {

bool RoomContext::ChannelOpen() const {
    return channel_.IsOpen();
}

bool RoomContext::Send(const Bytes& record) {
    return channel_.Send(record);
}

RoomRequestHeader RoomContext::Header(std::int32_t command) const {
    return channel_.Header(command);
}

void RoomContext::AdoptTokens(std::int32_t tokenA, std::int16_t tokenB) {
    channel_.AdoptTokens(tokenA, tokenB);
}

TEventOverTime& RoomContext::Pending() {
    return channel_.Pending();
}

void RoomContext::RequestClose() {
    // Repeat requests stop here, so CloseWanted listeners hear it once.
    if (closeRequested_) {
        return;
    }
    closeRequested_ = true;
    CloseWanted();
}

}  // namespace zov
