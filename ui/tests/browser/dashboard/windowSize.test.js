import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { translate } from '../../../src/i18n/translate.js';
import { browserSuite, screenshotPath } from '../harness.js';
import { ANSWERS, START, archive, backups, choose, closeDialogs, openDashboard } from './views.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });
const NARROW = { width: 1000, height: 700 };
const ALERTS = { ok: { alerts: [], lastUpdatedMs: START, sourceError: null } };
const SECTION_ANSWERS = { ...ANSWERS, load_tarnwick_dashboard_security_alerts: ALERTS };
// Each section and what shows once it has loaded.
const SECTIONS = [
  ['Models', (page) => page.locator('.models-page').waitFor()],
  ['Channel', (page) => page.locator('.channels-page').waitFor()],
  ['Security', (page, language) => page.getByText(translate('app.no_security_issues', language)).waitFor()],
  ['Backup', (page) => page.locator('.backup-table tbody tr td').first().waitFor()],
  ['Agents', (page) => page.locator('.agent-card').waitFor()],
  ['Uninstall', (page) => page.locator('.uninstall-panel').waitFor()],
];

const shoot = async (page, name) => {
  const shot = screenshotPath(`ui-window-${name}.png`);
  if (shot) await page.screenshot({ path: shot });
};
const box = (page, selector) => page.locator(selector).first().boundingBox();

describe('the dashboard in a window 1,000 px wide', () => {
  it.each(['en-US', 'zh-CN'])('in %s puts each section heading right under the menu above it', async (language) => {
    const { page, clock } = await openDashboard(suite, { language, viewport: NARROW, commands: SECTION_ANSWERS });
    const gaps = {};
    for (const [section, loaded] of SECTIONS) {
      await choose(page, clock, section);
      await loaded(page, language);
      const menu = await box(page, '.instance-dashboard-menu');
      const heading = await box(page, '.dashboard-main-header h2');
      gaps[section] = heading.y - (menu.y + menu.height);
      await shoot(page, `1000-${section.toLowerCase()}-${language}`);
    }
    // Above the heading (not beside it), and at most 32 px apart.
    const far = Object.entries(gaps).filter(([, gap]) => gap < 0 || gap > 32);
    expect(far).toEqual([]);
  });
});

describe('the side menu', () => {
  it.each([
    [1_100, 'beside'],
    [1_099, 'above'],
  ])('at %i px stays %s the section', async (width, where) => {
    const { page, clock } = await openDashboard(suite, { viewport: { width, height: 700 } });
    await choose(page, clock, 'Backup');
    const menu = await box(page, '.instance-dashboard-menu');
    const main = await box(page, '.instance-dashboard-main');
    await shoot(page, `${width}-backup`);
    const beside = menu.x + menu.width <= main.x && Math.abs(menu.y - main.y) < 1;
    const above = menu.y + menu.height <= main.y && menu.width === main.width;
    expect({ beside, above }).toEqual({ beside: where === 'beside', above: where === 'above' });
  });
});

const NAME = 'tarnwick-backup-20261217-234120-30937.tar.gz';

// How the named archive shows in the open dialog: on how many lines, whether
// it is cut, and its tooltip.
const nameInDialog = (page, name) =>
  page.locator('.modal-dialog').evaluate((dialog, wanted) => {
    const walker = document.createTreeWalker(dialog, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.textContent.indexOf(wanted);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + wanted.length);
      const tops = new Set([...range.getClientRects()].filter((rect) => rect.width > 0).map((rect) => Math.round(rect.top)));
      // Whether it is cut shows on the box that holds its line.
      let holder = node.parentElement;
      while (getComputedStyle(holder).display === 'inline') holder = holder.parentElement;
      return { lines: tops.size, cut: holder.scrollWidth > holder.clientWidth, tooltip: node.parentElement.closest('[title]')?.title ?? '' };
    }
    return null;
  }, name);

describe('a dialog that names an archive', () => {
  it.each(['en-US', 'zh-CN'])('in %s shows the name whole on one line', async (language) => {
    const commands = {
      ...ANSWERS,
      list_tarnwick_backups: backups(archive(NAME, START - 86_400_000, 2048)),
      inspect_tarnwick_backup: { ok: { availableComponents: ['config', 'skills', 'workspace', 'sessions', 'credentials'] } },
    };
    const { page, clock } = await openDashboard(suite, { language, viewport: NARROW, commands });
    await choose(page, clock, 'Backup');
    const row = page.locator('.backup-table tbody tr').first();
    await row.waitFor();
    const seen = {};
    await row.getByRole('button', { name: translate('Restore', language) }).click();
    await page.locator('.backup-content-dialog .backup-component-option').first().waitFor();
    seen.restore = await nameInDialog(page, NAME);
    await shoot(page, `restore-${language}`);
    await page.locator('.backup-content-dialog button.primary').click();
    await page.locator('.backup-restore-dialog').waitFor();
    seen.confirmRestore = await nameInDialog(page, NAME);
    await closeDialogs(page);
    await row.getByRole('button', { name: translate('Delete', language) }).click();
    await page.locator('.backup-delete-dialog').waitFor();
    seen.delete = await nameInDialog(page, NAME);
    await shoot(page, `delete-${language}`);
    const whole = { lines: 1, cut: false, tooltip: NAME };
    expect(seen).toEqual({ restore: whole, confirmRestore: whole, delete: whole });
  });

  it('longer than its line, is cut with an ellipsis and whole in its tooltip', async () => {
    const long = `tarnwick-backup-20261217-234120-30937-${'nightly-'.repeat(6)}copy.tar.gz`;
    const commands = { ...ANSWERS, list_tarnwick_backups: backups(archive(long, START - 86_400_000, 2048)) };
    const { page, clock } = await openDashboard(suite, { viewport: NARROW, commands });
    await choose(page, clock, 'Backup');
    await page.locator('.backup-table tbody tr').first().getByRole('button', { name: 'Delete' }).click();
    await page.locator('.backup-delete-dialog').waitFor();
    expect(await nameInDialog(page, long)).toEqual({ lines: 1, cut: true, tooltip: long });
  });
});
