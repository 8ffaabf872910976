// The CMS checker's data: one signature line per system ("name^pattern*pattern*...*") and,
// in the same order, one web line ("name^host of the system's own site"). Rows are tested in
// this order, so a more specific system comes before one whose patterns it shares.
#include "analysis/cms_checker.h"

namespace kes {

// One string per system. Adjacent literals without a comma are joined, so a line break inside an
// entry does not end a pattern, while a missing comma would fuse two systems and shift the rows
// below against kCMSWebLines. PrepareCMS skips the name and cuts the rest at the stars: Bitrix
// yields "/bitrix/templates/", "/bitrix/js/" and "/bitrix/admin/". The star is a terminator, not a
// wildcard, so a pattern can hold neither a star nor a caret. A row takes at most ten patterns,
// matching is case-sensitive, and one hit is enough.
const std::vector<std::string> kCMSSignatureLines = {
    "Amiro CMS^/amiro_sys_css.php?*/amiro_sys_js.php?*-= Amiro.CMS © =-*Работает на Amiro.CMS*",
    "Bitrix^/bitrix/templates/*/bitrix/js/*/bitrix/admin/*",
    "Concrete CMS^/concrete/js/*concrete5 - 5.*/concrete/css/*",
    "Contao^This website is powered by Contao Open Source CMS*tl_files*",
    "CMS Made Simple^Released under the GPL - <a href=\"http://cmsmadesimple.org*",
    "CMS.S3^megacounter_key*",
    "Danneo CMS^Danneo Русская CMS*content=\"CMS Danneo*",
    "DataLife Engine^DataLife "
    "Engine*/engine/*index.php?do=lostpassword*/engine/ajax/dle_ajax.js*/engine/opensearch.php*"
    "/index.php?do=feedback*/index.php?do=rules*/?do=lastcomments*",
    "Drupal^Drupal.settings*misc\\/drupal.js*drupal_alter_by_ref*/sites/default/files/css/css_*/sites/all/"
    "files/css/css_*",
    "Ektron^EktronClientManager*Ektron.PBSettings*ektron.modal.css*Ektron/"
    "Ektron.WebForms.js*EktronSiteDataJS*"
    "/Workarea/java/ektron.js*Amend the paths to reflect the ektron system*",
    "HostCMS^/hostcmsfiles/*",
    "InSales^InSales.formatMoney*.html(InSales.formatMoney*Insales.money_format*",
    "InstantCMS^InstantCMS*",
    "Joomla!^/css/template_css.css*Joomla! 1.5 - Open Source Content "
    "Management*/templates/system/css/system.css*"
    "Joomla! - the dynamic portal engine and content management system*/templates/system/css/system.css*"
    "/media/system/js/caption.js*/templates/system/css/general.css*",
    "Kentico^CMSListMenuLI*CMSListMenuUL*Lvl2CMSListMenuLI*/CMSPages/GetResource.ashx*",
    "LiveStreet^LIVESTREET_SECURITY_KEY*",
    "Magento^cms-index-index*",
    "MaxSite CMS^/application/maxsite/shared/*/application/maxsite/templates/*/application/maxsite/common/*"
    "/application/maxsite/plugins/*",
    "MODx^/assets/styles.css*/assets/templates/*/assets/css/lightbox.css*/assets/styles.css*/assets/js/"
    "script.js*"
    "assets/templates/design/*/assets/components*",
    "NetCat^/netcat_template/*/netcat_files/*",
    "OpenCart (ocStore)^catalog/view/theme/*index.php?route=account/account*index.php?route=account/login*"
    "index.php?route=account/simpleregister*",
    "phpBB^phpBB style name:*The phpBB Group*",
    "PrestaShop^/themes/PRS*/themes/prestashop/cache/*/themes/prestashop/*meta name=\"generator\" "
    "content=\"PrestaShop\"*",
    "Simpla CMS^design/default/css/main.css*design/default/images/favicon.ico*tooltip='section' section_id=*",
    "TextPattern^/textpattern/index.php*",
    "Tilda^static.tildacdn.com*",
    "TYPO 3^This website is powered by TYPO3*typo3temp/*",
    "uCoz^cms-index-index*U1BFOOTER1Z*U1DRIGHTER1Z*U1CLEFTER1*U1AHEADER1Z*U1TRAKA1Z*",
    "UMI CMS^umi:element-id=*umi:field-name=*umi:method=*umi:module=*",
    "vBulletin^vbulletin_css*vbulletin_important.css*clientscript/vbulletin_read_marker.js*Powered by "
    "vBulletin*"
    "Main vBulletin Javascript Initialization*",
    "WebAsyst^/published/SC/*/published/publicdata/*aux_page=*auxpages_navigation*auxpage_*?show_aux_page=*",
    "Weebly^Weebly.Commerce = "
    "Weebly.Commerce*Weebly.setup_rpc*editmysite.com/js/site/main.js*editmysite.com/css/sites.css*"
    "editmysite.com/editor/libraries*?show_aux_page=*",
    "Wix^X-Wix-Published-Version*X-Wix-Renderer-Server*X-Wix-Meta-Site-Id*",
    "WordPress^/wp-includes/*/wp-content/*/wp-admin/*/wp-login/*",
};

// Row i supplies the name and address for row i of the signatures. Names are not compared, so an
// entry added, removed or moved in one list needs the same change in the other, or a site is
// reported under the wrong system. The name in the result row comes from here. After the caret
// stands a bare host, because PrepareCMS puts the scheme before it. Position also settles shared
// patterns: Magento and uCoz both list "cms-index-index", and a page holding that text is reported
// as Magento, whose row is tested earlier.
const std::vector<std::string> kCMSWebLines = {
    "Amiro CMS^www.amiro.ru",
    "Bitrix^www.1c-bitrix.ru",
    "Concrete CMS^www.concretecms.com",
    "Contao^contao.org",
    "CMS Made Simple^www.cmsmadesimple.org",
    "CMS.S3^megagroup.ru",
    "Danneo CMS^danneo.ru",
    "DataLife Engine^dle-news.ru",
    "Drupal^www.drupal.org",
    "Ektron^www.ektron.com",
    "HostCMS^www.hostcms.ru",
    "InSales^www.insales.ru",
    "InstantCMS^instantcms.ru",
    "Joomla!^www.joomla.org",
    "Kentico^www.kentico.com",
    "LiveStreet^livestreetcms.com",
    "Magento^business.adobe.com",
    "MaxSite CMS^max-3000.com",
    "MODx^modx.com",
    "NetCat^netcat.ru",
    "OpenCart (ocStore)^www.opencart.com",
    "phpBB^www.phpbb.com",
    "PrestaShop^www.prestashop.com",
    "Simpla CMS^simplacms.ru",
    "TextPattern^textpattern.com",
    "Tilda^tilda.cc",
    "TYPO 3^typo3.org",
    "uCoz^www.ucoz.ru",
    "UMI CMS^www.umi-cms.ru",
    "vBulletin^www.vbulletin.com",
    "WebAsyst^www.webasyst.ru",
    "Weebly^www.weebly.com",
    "Wix^www.wix.com",
    "WordPress^wordpress.org",
};

}  // namespace kes
