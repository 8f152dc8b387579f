import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { translate } from '../../../src/i18n/translate.js';
import { browserSuite, screenshotPath } from '../harness.js';
import { ANSWERS, START, archive, backups, choose, chosen, closeDialogs, openDashboard } from './views.js';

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

// How a text shows inside the first element that a selector finds (in one
// of its text nodes, or as the element's whole text): on how many lines,
// whether it is cut, and its tooltip.
const textIn = (page, selector, text) =>
  page.locator(selector).first().evaluate((root, wanted) => {
    const range = document.createRange();
    let node = null;
    if (root.textContent === wanted) {
      range.selectNodeContents(root);
    } else {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (node = walker.nextNode(); node && !node.textContent.includes(wanted); node = walker.nextNode());
      if (!node) return null;
      const at = node.textContent.indexOf(wanted);
      range.setStart(node, at);
      range.setEnd(node, at + wanted.length);
    }
    const tops = new Set([...range.getClientRects()].filter((rect) => rect.width > 0).map((rect) => Math.round(rect.top)));
    // Whether it is cut shows on the box that holds its line.
    let holder = node ? node.parentElement : root;
    while (getComputedStyle(holder).display === 'inline') holder = holder.parentElement;
    return { lines: tops.size, cut: holder.scrollWidth > holder.clientWidth, tooltip: (node ? node.parentElement : root).closest('[title]')?.title ?? '' };
  }, text);
const nameInDialog = (page, name) => textIn(page, '.modal-dialog', name);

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

describe('the update button of the service card', () => {
  const LATEST = '2026.12.10';
  const commands = {
    ...ANSWERS,
    load_tarnwick_dashboard_service_status: {
      ok: { serviceStatus: 'running', serviceRunning: true, gatewayReachable: true, runtimeVersion: '2026.1.10', updateAvailable: true, latestRuntimeVersion: LATEST },
    },
  };
  const SIZES = [
    [1_000, 700],
    [1_100, 700],
    [1_140, 700],
    [1_180, 700],
    [1_280, 800],
    [1_600, 1_000],
  ];
  it.each(['en-US', 'zh-CN'])('in %s keeps its label whole on one line inside the card', async (language) => {
    const label = `${translate('app.update_available', language)} v${LATEST}`;
    const { page, clock } = await openDashboard(suite, { language, viewport: NARROW, commands });
    await chosen(page, 'Overview');
    await clock.runFor(1_000);
    const button = page.locator('.summary-status-update-btn');
    await button.waitFor();
    const seen = {};
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      const shown = await textIn(page, '.summary-status-update-btn', label);
      const inCard = await button.evaluate((element) => {
        const own = element.getBoundingClientRect();
        const card = element.closest('.dashboard-summary-card').getBoundingClientRect();
        return own.left >= card.left && own.right <= card.right;
      });
      seen[width] = { ...shown, inCard };
      await shoot(page, `update-${width}-${language}`);
    }
    const whole = { lines: 1, cut: false, tooltip: '', inCard: true };
    expect(seen).toEqual(Object.fromEntries(SIZES.map(([width]) => [width, whole])));
  });
});
