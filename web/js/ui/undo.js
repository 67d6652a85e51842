// The message after a change that can be taken back.
//   toastUndo(message, undoId, {onUndone, kind, title})
// Shows the sentence with an Undo button for about ten seconds. Pressing it asks the server to
// put things back (POST /api/undo/{id}) and shows its answer; a refusal stays on screen until
// closed. onUndone(reply) runs after a successful undo so the screen can read its rows again.
// Without an undo number (nothing changed, or a server that offers none) it is a plain message.

import { api } from '../api.js';
import { toast, toastError } from './toast.js';

export const UNDO_MS = 10000;

export function toastUndo(message, undoId, { onUndone = null, kind = 'success', title = '' } = {}) {
  if (undoId === null || undoId === undefined || undoId === '') return toast(message, { kind, title });
  return toast(message, {
    kind,
    title,
    timeout: UNDO_MS,
    action: {
      label: 'Undo',
      busyLabel: 'Undoing…',
      run: async () => {
        let reply;
        try {
          reply = await api.post(`/undo/${encodeURIComponent(undoId)}`);
        } catch (err) {
          toastError(err, 'Nothing was undone');
          return;
        }
        toast((reply && reply.message) || 'Undone. Everything is back as it was.', { kind: 'success' });
        if (onUndone) await onUndone(reply);
      },
    },
  });
}
