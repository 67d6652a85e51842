// Saved profiles: a named mapping with its separator, account and sign choice, kept by the
// server. The screen picks one to fill in the settings, deletes one after asking, and saves
// a new one by name with the next real import (the server saves it only when the run works).
//   loadProfiles()                 -> the whole profiles object, {} when there are none
//   profileNames(profiles, extra)  every name, sorted, with names the preview listed too
//   profileBarView({names, chosen})
//   deleteProfile(name)            -> the remaining profiles object, or null when not confirmed

import { api } from '../../api.js';
import { html, raw } from '../../ui/html.js';
import { confirmDialog } from '../../ui/dialog.js';
import { withBusy } from '../../ui/busy.js';

function asObject(value) {
  return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

export async function loadProfiles() {
  return asObject(await api.get('/import/csv/profiles'));
}

export function profileNames(profiles, extra = []) {
  const names = new Set([...Object.keys(asObject(profiles)), ...(Array.isArray(extra) ? extra : [])]);
  return [...names].sort((a, b) => a.localeCompare(b, undefined, { sensitivity: 'base' }));
}

export function profileBarView({ names, chosen }) {
  if (!names.length) {
    return html`<p class="muted imp-profile-none">No saved profiles yet. Give one a name under “Save these settings as a profile” below, and next time these columns fill in one step.</p>`;
  }
  return html`
    <div class="imp-profile-bar">
      <div class="field imp-profile-field">
        <label for="imp-profile">Saved profile</label>
        <select id="imp-profile" class="select" data-profile>
          <option value=""${raw(chosen ? '' : ' selected')}>None: set the columns here</option>
          ${names.map((name) => html`<option value="${name}"${raw(name === chosen ? ' selected' : '')}>${name}</option>`)}
        </select>
      </div>
      <button type="button" class="btn btn-sm" data-delete-profile${raw(chosen ? '' : ' disabled')}
        >Delete profile…<span class="visually-hidden">${chosen ? ` ${chosen}` : ''}</span></button>
    </div>`;
}

export async function deleteProfile(name) {
  const ok = await confirmDialog({
    title: 'Delete this profile?',
    message: html`<p>The saved profile <strong>${name}</strong> is deleted. Entries imported with it stay as they are.</p>`,
    confirmLabel: 'Delete profile',
    danger: true,
  });
  if (!ok) return null;
  const reply = await withBusy('Deleting the profile…', () => api.del(`/import/csv/profiles/${encodeURIComponent(name)}`));
  return asObject(reply);
}
