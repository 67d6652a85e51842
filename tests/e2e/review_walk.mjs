// (being written)
import { runWalk } from './lib.mjs';

await runWalk('review', async () => {}, { program: process.argv[2] });
