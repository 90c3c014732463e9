#pragma once
// Fax transmit (code 6) and the screen-transfer functions (10, 11 and 12).
namespace morvik {

struct Station;
class Primitives;

void TransmitFax(Station& station, Primitives& p);
void ShowBuffer(Station& station);    // codes 10 and 11
void RemapPicture(Station& station);  // code 12

}  // namespace morvik
