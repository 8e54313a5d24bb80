#pragma once
// A bound for busy-wait loops on device flags:
//
//   Poll_timeout_counter i(n);
//   while (i.test(device_busy()))
//     ;
//
// evaluates the condition at most n + 1 times.

namespace Qz {

class Poll_timeout_counter
{
public:
  explicit Poll_timeout_counter(unsigned counter_val) { set(counter_val); }

  // Grants counter_val further polls and forgets an earlier time-out.
  void set(unsigned counter_val)
  {
    _c = counter_val;
    _timed_out = false;
  }

  // True while the condition holds and budget is left; a false condition
  // costs nothing.
  bool test(bool expression)
  {
    if (!expression)
      return false;
    if (_c == 0)
      {
        _timed_out = true;
        return false;
      }
    --_c;
    return true;
  }

  // Whether a test has failed for lack of budget (rather than because the
  // condition went false). A separate flag, so that every budget up to the
  // largest unsigned value keeps its n + 1 evaluations.
  bool timed_out() const { return _timed_out; }

private:
  unsigned _c;
  bool _timed_out;
};

}
