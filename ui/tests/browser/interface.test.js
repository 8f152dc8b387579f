import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { browserSuite, screenshotPath } from './harness.js';

const BACKEND_EVENTS = ['install:started', 'install:step', 'install:log', 'install:error', 'install:done', 'channel-plugin:log'];

const ABOUT_EN = [
  'Tarnwick Studio is a local-first control console for Tarnwick. It gives you a visual workflow for installation, model/channel setup, skills and web tools, security checks, and backup/restore.',
  "It's designed for solo builders and small teams who want the flexibility of Tarnwick CLI with a clearer, more reliable day-to-day operations experience.",
  'For support, contact support@qorvu.app.',
];
const ABOUT_ZH = [
  'Tarnwick Studio 是一款本地优先的 Tarnwick 控制台。它把安装、模型与通道配置、技能与网页工具管理、安全巡检和备份恢复，整合成一套可视化工作流。',
  '它面向个人开发者和小团队：既保留 Tarnwick CLI 的灵活性，也提供更直观、更稳定、可追踪的日常运维体验。',
  '如需支持，请联系 support@qorvu.app。',
];

const suite = browserSuite({ beforeAll, afterAll, afterEach });

// What the frame and the about page show, as a person reads them.
async function frameTexts(page) {
  return page.evaluate(() => {
    const text = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent.trim());
    return {
      brand: text('.brand')[0],
      tabs: text('.nav-tabs button'),
      active: text('.nav-tabs button.active'),
      label: text('.topbar-actions label')[0],
      options: text('.lang-select option'),
      heading: text('.about-panel-header')[0],
      paragraphs: text('.about-panel-body p'),
      version: text('.about-version')[0],
      lang: document.querySelector('.page').getAttribute('lang'),
    };
  });
}

describe('the frame', () => {
  it('shows the top bar and moves between the three pages', async () => {
    const opened = await suite.open();
    const { page } = opened;
    const start = await frameTexts(page);
    expect(start).toMatchObject({
      brand: 'Tarnwick',
      tabs: ['All Wicks', 'Skills', 'About'],
      active: ['All Wicks'],
      label: 'Language',
      options: ['简体中文', 'English'],
      lang: 'en-US',
    });
    // The logo has loaded, sharp up to four device pixels to the pixel.
    expect(await page.locator('.brand img').evaluate((img) => [img.complete, img.naturalWidth / img.clientWidth])).toEqual([
      true,
      4,
    ]);
    expect(await page.locator('main.content > .instances-page').count()).toBe(1);

    await page.getByRole('button', { name: 'Skills' }).click();
    expect((await frameTexts(page)).active).toEqual(['Skills']);
    expect(await page.locator('.page').getAttribute('class')).toBe('page page-skills-scroll-lock');
    expect(await page.evaluate(() => document.documentElement.classList.contains('skills-scroll-lock'))).toBe(true);
    expect(await page.locator('main.content > .skills-hub-page').count()).toBe(1);

    await page.getByRole('button', { name: 'About' }).click();
    expect((await frameTexts(page)).active).toEqual(['About']);
    expect(await page.locator('.page').getAttribute('class')).toBe('page');
    expect(await page.evaluate(() => document.documentElement.className)).toBe('');
    expect(await page.locator('.about-root .about-page article.about-panel').count()).toBe(1);

    await page.getByRole('button', { name: 'All Wicks' }).click();
    expect((await frameTexts(page)).active).toEqual(['All Wicks']);
    expect(await page.locator('main.content > .instances-page').count()).toBe(1);
    expect(await page.locator('.about-root').count()).toBe(0);

    // Start-up asked the version and the system summary once, and follows the six events.
    expect(opened.stub.commandsCalled().sort()).toEqual(['get_local_system_info', 'version']);
    expect((await page.evaluate(() => window.__stub.listening())).sort()).toEqual([...BACKEND_EVENTS].sort());
    // Nothing came from anywhere but the interface's own files.
    expect(opened.requests.filter((url) => !url.startsWith(suite.server.origin))).toEqual([]);
  });
});

describe('the about page', () => {
  const cases = [
    { name: 'the answered version', version: { ok: '1.0.1' }, footer: 'Version v1.0.1' },
    { name: 'a version with blanks around it', version: { ok: ' 1.0.1\n' }, footer: 'Version v1.0.1' },
    { name: 'an empty answer', version: { ok: '  ' }, footer: 'Version N/A' },
    { name: 'a failed version query', version: { error: 'not available' }, footer: 'Version N/A' },
  ];
  it.each(cases)('shows $name', async ({ version, footer }) => {
    const opened = await suite.open({ version });
    const { page } = opened;
    await page.getByRole('button', { name: 'About' }).click();
    await expect.poll(() => opened.stub.commandsCalled()).toContain('version');
    await expect.poll(async () => (await frameTexts(page)).version).toBe(footer);
    // Still so once the page has painted twice more.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const texts = await frameTexts(page);
    expect(texts.heading).toBe('About');
    expect(texts.paragraphs).toEqual(ABOUT_EN);
    expect(texts.version).toBe(footer);
  });
});

describe('the language', () => {
  it('switches every text of the frame and the about page, and is kept across a reload', async () => {
    const opened = await suite.open();
    const { page } = opened;
    await page.getByRole('button', { name: 'About' }).click();
    await page.waitForFunction(() => document.querySelector('.about-version')?.textContent.includes('v1.0.1'));
    const before = await frameTexts(page);
    const shot = screenshotPath('ui-about-en-US.png');
    if (shot) await page.screenshot({ path: shot });

    await page.locator('.lang-select').selectOption('zh-CN');
    const after = await frameTexts(page);
    expect(after).toEqual({
      brand: 'Tarnwick',
      tabs: ['全部 Wick', '技能', '关于'],
      active: ['关于'],
      label: '语言',
      options: ['简体中文', 'English'],
      heading: '关于',
      paragraphs: ABOUT_ZH,
      version: '版本 v1.0.1',
      lang: 'zh-CN',
    });
    // Every text changed but the brand and the options' own words.
    for (const field of ['tabs', 'label', 'heading', 'paragraphs', 'version']) {
      [before[field]].flat().forEach((text, i) => expect([after[field]].flat()[i]).not.toBe(text));
    }
    expect(await page.evaluate(() => localStorage.getItem('tarnwick.uiLanguage'))).toBe('zh-CN');
    const zhShot = screenshotPath('ui-about-zh-CN.png');
    if (zhShot) await page.screenshot({ path: zhShot });

    await page.reload();
    await page.locator('.nav-tabs button').first().waitFor();
    const reloaded = await frameTexts(page);
    expect(reloaded.tabs).toEqual(['全部 Wick', '技能', '关于']);
    expect(reloaded.lang).toBe('zh-CN');
    expect(await page.locator('.lang-select').inputValue()).toBe('zh-CN');

    await page.locator('.lang-select').selectOption('en-US');
    expect((await frameTexts(page)).tabs).toEqual(['All Wicks', 'Skills', 'About']);
    expect(await page.evaluate(() => localStorage.getItem('tarnwick.uiLanguage'))).toBe('en-US');
  });

  it('starts in English over a stored code it does not know, and writes en-US back', async () => {
    const opened = await suite.open();
    const { page } = opened;
    await page.evaluate(() => localStorage.setItem('tarnwick.uiLanguage', 'fr-FR'));
    await page.reload();
    await page.locator('.nav-tabs button').first().waitFor();
    expect((await frameTexts(page)).tabs).toEqual(['All Wicks', 'Skills', 'About']);
    expect(await page.evaluate(() => localStorage.getItem('tarnwick.uiLanguage'))).toBe('en-US');
  });
});

describe('the instance records', () => {
  it('loads a stored list whose secrets were saved in the clear, and moves them into the credential store', async () => {
    const opened = await suite.open();
    const { page, keyring } = opened;
    const record = {
      id: 'rec-1',
      installType: 'vps',
      card: { id: '#CV-001', title: 'Cloud VPS - Tokyo' },
      connection: { host: '203.0.113.7', sshPort: '2222', authMethod: 'password', username: 'root', password: 'hunter2-ssh' },
      models: { provider: 'openai', apiKey: 'sk-model-key' },
    };
    await page.evaluate((list) => localStorage.setItem('tarnwick.instanceRecords.v1', JSON.stringify(list)), [record]);
    await page.reload();
    await page.waitForFunction(() => !localStorage.getItem('tarnwick.instanceRecords.v1').includes('hunter2'));
    const saved = JSON.parse(await page.evaluate(() => localStorage.getItem('tarnwick.instanceRecords.v1')));
    expect(saved[0].connection).toEqual({
      host: '203.0.113.7',
      sshPort: 2222,
      authMethod: 'password',
      username: 'root',
      password: '',
      gatewayPort: 18789,
      port: 2222,
    });
    expect(saved[0].models).toEqual({ provider: 'openai', apiKey: '' });
    await expect.poll(() => Object.fromEntries(keyring)).toEqual({
      'rec-1/connection.password': 'hunter2-ssh',
      'rec-1/models.apiKey': 'sk-model-key',
    });
  });
});
