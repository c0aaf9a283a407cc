// The disk name offered for a new disk: the volume label (with the folder below the volume), or
// without a label the folder's own name.
#include <gtest/gtest.h>

#include "indexer/u_IndexOptions.h"

namespace varnolis {
namespace {

TEST(DefaultDiskName, LabelOrTheFoldersOwnName) {
  struct TCase {
    const char* root;
    const char* label;
    const char* below;
    const char* name;
  };
  for (const TCase& c : {
           TCase{"/media/ann/DATA", "DATA", "/", "DATA"},
           TCase{"/media/ann/DATA/music", "DATA", "/music", "DATA /music"},
           TCase{"/media/ann/DATA", "DATA", "", "DATA"},
           TCase{"/home/ann/Photos/2023 Holiday", "", "/home/ann/Photos/2023 Holiday",
                 "2023 Holiday"},
           TCase{"/home/ann/Photos/", "", "/home/ann/Photos/", "Photos"},
           TCase{"/srv", "", "/srv", "srv"},
           TCase{"/", "", "/", "/"},
           TCase{"//server/share", "", "", "share"},
       })
    EXPECT_EQ(DefaultDiskName(c.root, c.label, c.below), c.name) << c.root;
}

}  // namespace
}  // namespace varnolis
