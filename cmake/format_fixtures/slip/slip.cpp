/*
 * Adds up a vector's ints; an empty vector gives 0.
 */
#include <vector>
int  sum(const std::vector<int>& v) {
  int s=0;
    for (int x : v) s += x;
  return s;
}
