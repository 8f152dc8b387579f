import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { translate } from '../../../src/i18n/translate.js';
import { browserSuite, screenshotPath } from '../harness.js';
import { localRecord, vpsRecord } from '../instances/fixtures.js';
import { ANSWERS, START, archive, backups, choose, chosen, closeDialogs, openDashboard } from './views.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });
// The window the tests open by default, and a narrow one with the menu above the section.
const WINDOWS = { wide: undefined, narrow: { width: 1000, height: 700 } };
const LANGUAGES_AND_WINDOWS = ['en-US', 'zh-CN'].flatMap((language) => Object.keys(WINDOWS).map((window) => [language, window]));
// Names as long as the back end gives them: a dialog shows them whole.
const AGENT = { id: 'customer-support-escalations-eu', workspace: '', agentDir: '', model: 'openai/gpt-4o', modelProvider: null, modelName: null, bindingsCount: 0, isDefault: false, routes: [] };
const SWEPT = {
  ...ANSWERS,
  load_tarnwick_agents_list: { ok: { agents: [AGENT] } },
  list_tarnwick_backups: backups(archive('tarnwick-backup-20261217-234120-30937.tar.gz', START - 86_400_000, 2048)),
  inspect_tarnwick_backup: { ok: { availableComponents: ['config', 'skills', 'workspace', 'sessions', 'credentials'] } },
};

// What a person would see as a broken label, each as "<text>: <fault>":
// - a button whose label runs past its box, a label of up to six characters
//   on more than one line, a label of the button's own text broken onto a
//   second line, an icon-only button that is not square;
// - a table heading that breaks onto a second line or runs past its cell;
// - a one-line field whose placeholder is wider than the field;
// - a badge that touches or covers the text beside it;
// - in a dialog, a file name, an id or a word standing alone broken across
//   lines, or a word of a sentence broken elsewhere than after its hyphens;
// - a text cut with an ellipsis.
const layoutFaults = (page) =>
  page.evaluate(() => {
    const faults = [];
    const shown = (element) => {
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && getComputedStyle(element).visibility !== 'hidden';
    };
    const textRects = (element) => {
      const pieces = [];
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.textContent.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        pieces.push([...range.getClientRects()].filter((rect) => rect.width > 0));
      }
      return pieces;
    };
    // Rectangles side by side share a line; one that starts below the line so far starts a new one.
    const lineCount = (rects) => {
      let lines = 0;
      let lineBottom = -Infinity;
      for (const rect of [...rects].sort((a, b) => a.top - b.top)) {
        if (rect.top >= lineBottom - 1) lines += 1;
        lineBottom = rect.top >= lineBottom - 1 ? rect.bottom : Math.max(lineBottom, rect.bottom);
      }
      return lines;
    };
    const outside = (box) => (rect) => rect.left < box.left - 0.5 || rect.right > box.right + 0.5 || rect.top < box.top - 0.5 || rect.bottom > box.bottom + 0.5;

    for (const button of document.querySelectorAll('button')) {
      const label = button.innerText.trim();
      if (!label || !shown(button)) continue;
      const box = button.getBoundingClientRect();
      const pieces = textRects(button);
      if (pieces.flat().some(outside(box))) faults.push(`${label}: overflows`);
      const lines = lineCount(pieces.flat());
      if ([...label.replace(/\s/g, '')].length <= 6 && lines > 1) faults.push(`${label}: ${lines} lines`);
      // A label of the button's own text (not a card of titles and lines) keeps its words on one line.
      else if (![...button.children].some((child) => child.innerText.trim()) && lines > 1) faults.push(`${label}: wraps`);
      if (!/\p{L}/u.test(label) && Math.abs(box.width - box.height) > 0.5) faults.push(`${label}: not square`);
    }

    for (const heading of document.querySelectorAll('th')) {
      const label = heading.innerText.trim();
      if (!label || !shown(heading)) continue;
      const pieces = textRects(heading);
      if (pieces.some((rects) => lineCount(rects) > 1)) faults.push(`${label}: wraps`);
      if (pieces.flat().some(outside(heading.getBoundingClientRect()))) faults.push(`${label}: overflows`);
    }

    const measure = document.createElement('canvas').getContext('2d');
    for (const field of document.querySelectorAll('input[placeholder]')) {
      if (!field.placeholder || field.value || !shown(field)) continue;
      const style = getComputedStyle(field, '::placeholder');
      measure.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const room = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      if (measure.measureText(field.placeholder).width > room + 0.5) faults.push(`${field.placeholder}: cut off`);
    }

    for (const badge of document.querySelectorAll('.card-cover .status, [class*="badge"]')) {
      const label = badge.innerText.trim();
      if (!label || !shown(badge)) continue;
      const box = badge.getBoundingClientRect();
      for (const other of badge.parentElement.children) {
        if (other === badge || !other.innerText.trim() || !shown(other)) continue;
        const near = other.getBoundingClientRect();
        const sameRow = near.top < box.bottom && near.bottom > box.top;
        const gap = Math.max(near.left - box.right, box.left - near.right);
        if (sameRow && gap < 4) faults.push(`${label}: touches ${other.innerText.trim()}`);
      }
    }
    // Words: runs between blanks (Chinese text may break anywhere). A name has
    // a digit, a dot, a slash or an underscore inside, or fills its text alone.
    const lines = (node, from, to) => {
      const range = document.createRange();
      range.setStart(node, from);
      range.setEnd(node, to);
      return lineCount([...range.getClientRects()].filter((rect) => rect.width > 0));
    };
    for (const dialog of document.querySelectorAll('.modal')) {
      const walker = document.createTreeWalker(dialog, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!shown(node.parentElement)) continue;
        for (const { 0: word, index } of node.textContent.matchAll(/\S+/g)) {
          if (/\p{Script=Han}/u.test(word)) continue;
          const name = /[\d./_]./.test(word) || word === node.textContent.trim();
          const pieces = name ? [word] : word.match(/[^-]*-|[^-]+/g);
          let at = index;
          for (const piece of pieces) {
            if (lines(node, at, at + piece.length) > 1) faults.push(`${word}: broken`);
            at += piece.length;
          }
        }
      }
    }

    for (const element of document.querySelectorAll('body *')) {
      if (!shown(element) || getComputedStyle(element).textOverflow !== 'ellipsis') continue;
      if (element.scrollWidth > element.clientWidth) faults.push(`${element.innerText.trim()}: cut off`);
    }
    return faults;
  });

const shoot = async (page, name, language) => {
  const shot = screenshotPath(`ui-labels-${name}-${language}.png`);
  if (shot) await page.screenshot({ path: shot });
};
// Each view: its name, the menu entry it starts from, and how it is reached.
const DASHBOARD_VIEWS = [
  ['Agents', 'Agents', (page) => page.locator('.agent-card').waitFor()],
  ['Add Agent', 'Agents', async (page) => {
    await page.locator('.dashboard-add-agent-btn').click();
    await page.locator('.agent-link-add').waitFor();
  }],
  ['Command', 'Command', async (page) => {
    await page.locator('.command-input').fill('uname -s');
    await page.locator('.command-input').press('Enter');
    await page.locator('.command-terminal-entry').waitFor();
  }],
  ['Backup', 'Backup', (page) => page.locator('.backup-table tbody tr td').first().waitFor()],
  ['Backup now', 'Backup', async (page, language) => {
    await page.getByRole('button', { name: translate('Backup now', language) }).click();
    await page.locator('.backup-content-dialog').waitFor();
  }],
  ['Restore', 'Backup', async (page, language) => {
    await page.locator('.backup-table tbody tr').first().getByRole('button', { name: translate('Restore', language) }).click();
    await page.locator('.backup-content-dialog .backup-component-option').first().waitFor();
  }],
  ['Confirm restore', 'Backup', async (page, language) => {
    await page.locator('.backup-table tbody tr').first().getByRole('button', { name: translate('Restore', language) }).click();
    await page.locator('.backup-content-dialog .backup-component-option').first().waitFor();
    await page.locator('.backup-content-dialog button.primary').click();
    await page.locator('.backup-restore-dialog').waitFor();
  }],
  ['Delete backup', 'Backup', async (page, language) => {
    await page.locator('.backup-table tbody tr').first().getByRole('button', { name: translate('Delete', language) }).click();
    await page.locator('.backup-delete-dialog').waitFor();
  }],
  ['Delete agent', 'Agents', async (page) => {
    await page.locator('.agent-card-status-btn').click();
    await page.locator('.agent-delete-btn').click();
    await page.locator('.agent-delete-dialog').waitFor();
  }],
  ['Skills', 'Skills', (page) => page.locator('.skill-card .skill-foot button').first().waitFor()],
  ['Add Channel', 'Channel', async (page, language) => {
    await page.locator('.channels-add-btn').click();
    await page.locator('.channel-type-select').selectOption('whatsapp');
    await page.locator('.channel-action.generate').waitFor();
  }],
  ['Uninstall', 'Uninstall', async (page) => {
    await page.locator('.uninstall-btn').click();
    await page.locator('.uninstall-confirm-dialog').waitFor();
  }],
];

describe('labels', () => {
  it.each(LANGUAGES_AND_WINDOWS)('of the dashboard sections and dialogs in %s in a %s window stay whole', async (language, window) => {
    const { page, clock } = await openDashboard(suite, { language, viewport: WINDOWS[window], commands: SWEPT });
    const shot = (name) => shoot(page, `${name}${window === 'narrow' ? '-narrow' : ''}`, language);
    const found = {};
    // The overview with its table, then the upgrade dialog its version button opens.
    await chosen(page, 'Overview');
    await clock.runFor(1_000);
    await page.locator('.installed-skills-table .skill-name').waitFor();
    found.Overview = await layoutFaults(page);
    await page.locator('.summary-status-update-btn').click();
    await page.locator('.tarnwick-upgrade-dialog').waitFor();
    found.Upgrade = await layoutFaults(page);
    await shot('upgrade');
    await closeDialogs(page);
    for (const [name, section, reach] of DASHBOARD_VIEWS) {
      await choose(page, clock, section);
      await reach(page, language);
      found[name] = await layoutFaults(page);
      await shot(name.toLowerCase().replace(/ /g, '-'));
      await closeDialogs(page);
    }
    expect(found).toEqual(Object.fromEntries(['Overview', 'Upgrade', ...DASHBOARD_VIEWS.map(([name]) => name)].map((name) => [name, []])));
  });

  it.each(['en-US', 'zh-CN'])('of the add-instance wizard in %s stay whole at every step', async (language) => {
    const ui = await suite.open({
      clock: {},
      language,
      commands: { start_remote_install: { ok: { runId: 'run-1', targetOs: 'linux', mode: 'real', scriptPath: 'pipeline' } }, ...ANSWERS },
    });
    const { page, stub } = ui;
    await page.getByRole('button', { name: translate('＋ Add New Wicks', language), exact: true }).click();
    await page.locator('.wizard').waitFor();
    const next = page.locator('.wizard-continue');
    const found = {};
    const sweep = async (step) => {
      await page.locator('.wizard-body').waitFor();
      found[step] = await layoutFaults(page);
      await shoot(page, `wizard-${step}`, language);
    };
    await sweep(0);
    await next.click();
    await page.getByRole('button', { name: new RegExp(translate('Cloud Server Install', language)) }).click();
    await sweep(1);
    await page.getByLabel(translate('IP Address or Hostname', language)).fill('192.0.2.10');
    await page.getByLabel(translate('Password', language), { exact: true }).fill('pw');
    await next.click();
    await expect.poll(() => stub.callsOf('start_remote_install').length).toBe(1);
    await stub.emit('install:done', { runId: 'run-1', success: true, exitCode: 0 });
    await expect.poll(() => next.isDisabled()).toBe(false);
    await sweep(2);
    await next.click();
    await sweep(3);
    await next.click();
    await page.locator('.wizard-provider', { hasText: translate('catalog.channel_provider.whatsapp.label', language) }).click();
    await page.locator('.channel-action.generate').waitFor();
    await sweep(4);
    for (const step of [5, 6, 7]) {
      await next.click();
      await sweep(step);
    }
    expect(found).toEqual({ 0: [], 1: [], 2: [], 3: [], 4: [], 5: [], 6: [], 7: [] });
  });

  it.each(LANGUAGES_AND_WINDOWS)('of the instance cards and their dialogs in %s in a %s window stay whole', async (language, window) => {
    const gone = vpsRecord({ status: 'uninstalled', card: { status: 'UNINSTALLED', metricValue: 'UNINSTALLED' } });
    const ui = await suite.open({ clock: {}, records: [localRecord(), gone], language, viewport: WINDOWS[window], commands: ANSWERS });
    const { page } = ui;
    const suffix = window === 'narrow' ? '-narrow' : '';
    await page.locator('.card.instance-card').nth(1).waitFor();
    const found = { cards: await layoutFaults(page) };
    await shoot(page, `cards${suffix}`, language);
    await page.locator('.card.instance-card').nth(1).click();
    await page.locator('.modal-backdrop').waitFor();
    found.reinstall = await layoutFaults(page);
    await shoot(page, `reinstall${suffix}`, language);
    expect(found).toEqual({ cards: [], reinstall: [] });
  });
});
