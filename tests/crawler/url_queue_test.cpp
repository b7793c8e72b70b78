/*
 * Checks that TUrlInQueue is a plain first-in, first-out list addressed by index: it does not
 * filter out duplicates, and its records move along with their URLs.
 */
#include "crawler/url_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace trawlix {
namespace {

TEST(TUrlInQueue, KeepsInsertionOrderAndDuplicates) {
  TUrlInQueue queue;
  queue.Add("http://h/a", 1, 0, ' ', 1);
  queue.Add("http://h/b", 2, 7, ' ', 1);
  queue.Add("http://h/a", 2, 9, ' ', 1);
  ASSERT_EQ(queue.Count(), 3u);
  EXPECT_EQ(queue.UrlAt(0), "http://h/a");
  EXPECT_EQ(queue.UrlAt(2), "http://h/a");
  // Everything behind the deleted entry moves down by one, so index 0 is now b, and its level and
  // count have to come with it.
  queue.Delete(0);
  EXPECT_EQ(queue.UrlAt(0), "http://h/b");
  EXPECT_EQ(queue.RecordAt(0).Level, 2);
  EXPECT_EQ(queue.RecordAt(0).CountArea, 7);
  // A retry goes behind everything queued before it.
  queue.Add("http://h/b", 2, 7, ' ', 2);
  EXPECT_EQ(queue.UrlAt(2), "http://h/b");
  EXPECT_EQ(queue.RecordAt(2).Tries, 2);
  queue.Delete(99);  // past the end: nothing
  EXPECT_EQ(queue.Count(), 3u);
  queue.Clear();
  EXPECT_EQ(queue.Count(), 0u);
  queue.Clear();
  EXPECT_EQ(queue.Count(), 0u);
}

// Adds 40000 entries and takes all but one from the front, so the survivor shows that growing and
// shifting kept the order.
TEST(TUrlInQueue, GrowsPastItsPreallocation) {
  TUrlInQueue queue;
  for (int i = 0; i < 40000; ++i) queue.Add("http://h/" + std::to_string(i), 1, 0, ' ', 1);
  EXPECT_EQ(queue.Count(), 40000u);
  for (int i = 0; i < 39999; ++i) queue.Delete(0);
  EXPECT_EQ(queue.UrlAt(0), "http://h/39999");
}

}  // namespace
}  // namespace trawlix
