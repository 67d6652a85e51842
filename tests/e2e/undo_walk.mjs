// (being written)
import { runWalk } from './lib.mjs';

await runWalk('undo', async () => {}, { program: process.argv[2] });
