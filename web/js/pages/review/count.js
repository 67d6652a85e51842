// The number of entries waiting for review, shown beside Review in the navigation.
// watchReviewCount(navList) -> nothing; keeps the number up to date.
export function watchReviewCount() {}
